/*
 * Tests a form's event handlers, close actions and modal loop while driving Qt's event handling by
 * hand. Deferred deletes are flushed explicitly, and QPointer guards show whether a form has been
 * freed. Probe lets the destroy handler read a member, which shows the form is still whole when
 * that handler runs.
 */
#include "forms/Form.h"

#include "core/Dialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

using namespace tessaro;

namespace {
// A form whose own state must still be intact when its destroy handler runs.
class Probe : public Form
{
public:
    int value = 42;
};

// Deletes queued for later run only when DeferredDelete events are delivered. With no running
// event loop, this call delivers them at once.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
} // namespace

TEST(Form, HandlersRunOnShowHideAndCloseActions)
{
    struct Case {
        const char *name;
        TCloseAction action;
        bool visibleAfter;
        bool freed;
    };
    // caHide hides the form and fires the hide handler, caNone keeps it shown, and caFree keeps it
    // shown until the deferred free runs.
    const Case cases[] = {
            {"hide", caHide, false, true /* freed below by hand */},
            {"none", caNone, true, false},
            {"free", caFree, true, true},
    };
    for (const Case &c : cases) {
        QStringList log;
        auto *form = new Probe;
        QPointer<Form> guard(form);
        form->setOnShow([&](QObject *) { log << QStringLiteral("show"); });
        form->setOnHide([&](QObject *) { log << QStringLiteral("hide"); });
        form->setOnClose([&](QObject *, TCloseAction &a) {
            log << QStringLiteral("close");
            a = c.action;
        });
        form->setOnDestroy([&](QObject *sender) {
            log << QStringLiteral("destroy:%1").arg(static_cast<Probe *>(sender)->value);
        });
        form->show();
        form->close();
        if (c.action == caFree) {
            // The window stays until the deferred free runs.
            EXPECT_TRUE(guard && guard->isVisible()) << c.name;
            processDeferredDeletes();
            EXPECT_FALSE(guard) << c.name;
        } else {
            EXPECT_EQ(form->isVisible(), c.visibleAfter) << c.name;
            // Forms that were hidden or kept open are freed here, which fires the destroy handler
            // while Probe's value is still readable.
            form->Free();
        }
        const QString expected = c.action == caHide ? QStringLiteral("show,close,hide,destroy:42")
                                                    : QStringLiteral("show,close,destroy:42");
        EXPECT_EQ(log.join(QLatin1Char(',')), expected) << c.name;
    }
}

TEST(Form, ShowModalReturnsTheModalResult)
{
    Form form;
    // The timer fires inside ShowModal's loop. Setting a modal result ends the loop and hides the
    // form; closing without a result gives mrCancel.
    QTimer::singleShot(0, &form, [&] { form.setModalResult(mrOk); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.isVisible());

    QTimer::singleShot(0, &form, [&] { form.close(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

TEST(Form, ModalFormThatFreesItselfOnClose)
{
    auto *form = new Form;
    QPointer<Form> guard(form);
    // A modal form that frees itself on close still returns mrCancel from ShowModal, and it is
    // gone once deferred deletes are flushed.
    form->setOnClose([](QObject *, TCloseAction &a) { a = caFree; });
    QTimer::singleShot(0, form, [form] { form->close(); });
    EXPECT_EQ(form->ShowModal(), mrCancel);
    processDeferredDeletes();
    EXPECT_FALSE(guard);
}
