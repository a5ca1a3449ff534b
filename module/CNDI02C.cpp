// The library's start code: the candidate form is the form class the
// controller creates.

#include "candidate/CndI02CF.h"
#include "host/DLLFunc.h"

namespace {
const bool formClassRegistered = [] {
    frmVoredirClass = [](QWidget *owner) -> TfrmVoredir * { return new TfrmCndI02(owner); };
    return true;
}();
} // namespace
