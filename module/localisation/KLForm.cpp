#include "localisation/KLForm.h"

TKLForm::TKLForm(QWidget *owner)
    : tessaro::Form(owner)
{
}

TKLForm::~TKLForm() = default;
