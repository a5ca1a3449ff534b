#include "candidate/CndI02CF.h"

TfrmCndI02::TfrmCndI02(QWidget *owner)
    : TfrmSingle(owner)
{
    setObjectName(QStringLiteral("frmCndI02"));
    setWindowTitle(QStringLiteral("录入人才库基本信息"));
    resize(1000, 680);
}

TfrmCndI02::~TfrmCndI02() = default;

void TfrmCndI02::FormClose(TCloseAction &action)
{
    action = caFree;
    SetResultCode(RunMode() == 7 || RunMode() == 8 ? 1 : 2);
    TfrmSingle::FormClose(action);
}
