#pragma once

#include "controller/DLLBaseController.h"
#include "platform_export.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QEventLoop;

namespace tessaro {

// A top-level window with assignable show, hide, close and destroy handlers,
// so that an owner (the module controller) can chain its own in front of them.
// The destroy handler runs before any destructor, while the whole form is
// still intact: destroy forms with Free() or Release(), not with delete.
class TESSARO_PLATFORM_EXPORT Form : public QWidget
{
    Q_OBJECT
public:
    using NotifyEvent = std::function<void(QObject *sender)>;
    using CloseEvent = std::function<void(QObject *sender, TCloseAction &action)>;

    explicit Form(QWidget *parent = nullptr);
    ~Form() override;

    const NotifyEvent &onShow() const { return m_onShow; }
    void setOnShow(NotifyEvent handler) { m_onShow = std::move(handler); }
    const NotifyEvent &onHide() const { return m_onHide; }
    void setOnHide(NotifyEvent handler) { m_onHide = std::move(handler); }
    const NotifyEvent &onDestroy() const { return m_onDestroy; }
    void setOnDestroy(NotifyEvent handler) { m_onDestroy = std::move(handler); }
    const CloseEvent &onClose() const { return m_onClose; }
    void setOnClose(CloseEvent handler) { m_onClose = std::move(handler); }

    // Runs the destroy handler, then deletes the form.
    void Free();
    // Frees the form once control is back in the event loop.
    void Release();
    bool isDestroying() const { return m_destroying; }
    bool isReleased() const { return m_released; }

    // Shows the form modally and returns its modal result (mrCancel when the
    // user closed it). The form may be gone afterwards if its close action freed it.
    int ShowModal();
    bool isModal() const { return m_modalLoop != nullptr; }
    int modalResult() const { return m_modalResult; }
    // A non-zero result ends a modal show, as closing does.
    void setModalResult(int result);

protected:
    // Asked before closing; false keeps the form open.
    virtual bool CloseQuery() { return true; }

    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void beforeDestruction();
    void endModalLoop();

    NotifyEvent m_onShow;
    NotifyEvent m_onHide;
    NotifyEvent m_onDestroy;
    CloseEvent m_onClose;
    bool m_destroying = false;
    bool m_released = false;
    int m_modalResult = 0;
    QEventLoop *m_modalLoop = nullptr;
};

} // namespace tessaro
