#pragma once

#include "forms/VoredirCF.h"

// The candidate-entry window: enter the basic information of the talent pool.
class TfrmCndI02 : public TfrmVoredir
{
    Q_OBJECT
public:
    explicit TfrmCndI02(QWidget *owner = nullptr);
    ~TfrmCndI02() override;

protected:
    void FormClose(TCloseAction &action) override;
};
