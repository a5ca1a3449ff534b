#pragma once

#include "controller/DLLBaseController.h"
#include "forms/Form.h"

#include <QPointer>

class TfrmVoredir;

// The controller the host drives: creates the main form, checks the host's
// interface generation, chains its handlers in front of the form's events and
// keeps the form's result after the form is gone.
class TDLLMTCtrller : public TDLLBaseController
{
public:
    // The interface generation host and module must share.
    static constexpr int DependencyVersion = 8000;

    TDLLMTCtrller();
    ~TDLLMTCtrller() override;

    QString GetTitle() override;
    bool GetVisible() override;
    void SetVisible(bool visible) override;
    quintptr GetHandle() override;
    int InitForm(tessaro::Variant &startArray) override;
    int SetStartCondition(tessaro::Variant &value) override;
    int SetRunMode(int mode, int flags, tessaro::Variant &parameter) override;
    tessaro::Variant ShowFormModal() override;
    void FreeForm(bool silent) override;
    int GetSessionInfo(tessaro::Variant &info) override;
    bool IsFormFree() override;
    void DoShow(QObject *sender) override;
    void DoHide(QObject *sender) override;
    void DoDestroy(QObject *sender) override;
    void DoClose(QObject *sender, TCloseAction &action) override;

    TfrmVoredir *Form() const;

    // Narrows an operation set by the host's flags (bits 0x02 and 0x08 cross).
    static quint16 NarrowOperations(quint16 allowed, int flags);
    // The form's run mode for a host mode number.
    static quint8 RunModeOf(int hostMode);

private:
    void checkVersion();
    void chainEvents();

    QPointer<TfrmVoredir> m_form;
    bool m_chained = false;
    tessaro::Form::NotifyEvent m_savedOnShow;
    tessaro::Form::NotifyEvent m_savedOnHide;
    tessaro::Form::NotifyEvent m_savedOnDestroy;
    tessaro::Form::CloseEvent m_savedOnClose;
};
