#pragma once

#include "forms/SingleCF.h"

// The candidate-entry window: enter the basic information of the talent pool.
class TfrmCndI02 : public TfrmSingle
{
    Q_OBJECT
public:
    explicit TfrmCndI02(QWidget *owner = nullptr);
    ~TfrmCndI02() override;

protected:
    void FormClose(TCloseAction &action) override;

private:
    void buildHeadPage();
};
