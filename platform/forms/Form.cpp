/*
 * A top-level window whose show, hide and close events call optional handlers, and whose ShowModal
 * runs a nested event loop that ends when the form hides, closes, is released or gets a nonzero
 * modal result. beforeDestruction runs the destroy handler once, whichever path deletes the form:
 * Free, deferred deletion after Release, or direct deletion.
 */
#include "forms/Form.h"

#include "core/Dialogs.h"

#include <QCloseEvent>
#include <QEventLoop>

namespace tessaro {

Form::Form(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
}

Form::~Form()
{
    // Reached only when someone deleted the form directly (its Qt parent, say).
    beforeDestruction();
    endModalLoop();
}

void Form::beforeDestruction()
{
    // Without this flag, Free followed by the destructor, or DeferredDelete followed by it, would
    // call the handler twice.
    if (m_destroying)
        return;
    m_destroying = true;
    if (m_onDestroy)
        m_onDestroy(this);
}

void Form::Free()
{
    beforeDestruction();
    delete this;
}

void Form::Release()
{
    if (m_released)
        return;
    m_released = true;
    deleteLater();
}

bool Form::event(QEvent *event)
{
    if (event->type() == QEvent::DeferredDelete)
        beforeDestruction();
    return QWidget::event(event);
}

void Form::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only shows the program makes fire the handler, not spontaneous ones from the window system.
    if (!event->spontaneous() && m_onShow)
        m_onShow(this);
}

void Form::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    if (m_onHide)
        m_onHide(this);
    endModalLoop();
}

void Form::closeEvent(QCloseEvent *event)
{
    if (!CloseQuery()) {
        event->ignore();
        // A refused close clears any modal result already set.
        m_modalResult = 0;
        return;
    }
    TCloseAction action = caHide;
    if (m_onClose)
        m_onClose(this, action);
    switch (action) {
    case caNone:
        event->ignore();
        m_modalResult = 0;
        return;
    case caMinimize:
        event->ignore();
        showMinimized();
        return;
    case caHide:
        break;
    case caFree:
        // The window stays up until the deferred free, as a released form does.
        event->ignore();
        // A modal form closed with no result yet reports mrCancel.
        if (m_modalLoop && m_modalResult == 0)
            m_modalResult = mrCancel;
        Release();
        endModalLoop();
        return;
    }
    if (m_modalLoop && m_modalResult == 0)
        m_modalResult = mrCancel;
    event->accept();
    endModalLoop();
}

void Form::endModalLoop()
{
    if (m_modalLoop)
        m_modalLoop->quit();
}

int Form::ShowModal()
{
    QPointer<Form> self(this);
    m_modalResult = 0;
    const Qt::WindowModality previous = windowModality();
    setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    m_modalLoop = &loop;
    show();
    if (isVisible())
        loop.exec(QEventLoop::DialogExec);
    // The form may have been deleted during the loop; then its members must not be touched, and
    // mrCancel is returned.
    if (!self)
        return mrCancel;
    m_modalLoop = nullptr;
    if (isVisible() && !m_released)
        hide();
    setWindowModality(previous);
    return m_modalResult;
}

void Form::setModalResult(int result)
{
    m_modalResult = result;
    // A nonzero result during ShowModal closes the form, which runs closeEvent and ends the loop;
    // outside a modal loop it is only stored.
    if (result != 0 && m_modalLoop)
        close();
}

} // namespace tessaro
