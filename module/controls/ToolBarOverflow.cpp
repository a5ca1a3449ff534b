/*
 * Helps a tool bar's built-in extension button list the tool buttons that do not fit. An event
 * filter on that button reacts when the bar's layout disables or shows it, and a zero-delay timer
 * runs recheck once the layout has finished hiding the chopped buttons. recheck adopts the
 * button's menu, connecting fillMenu to that menu's aboutToShow, and enables the button while any
 * tool button is chopped. fillMenu rebuilds the menu from ChoppedButtons each time it opens.
 */
#include "controls/ToolBarOverflow.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

TToolBarOverflow::TToolBarOverflow(QToolBar *bar)
    : QObject(bar)
    , m_bar(bar)
{
    // Qt's own name for the extension button; it exists from the bar's start.
    m_extension = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"), Qt::FindDirectChildrenOnly);
    // Without the button nothing is watched, and the helper does nothing.
    if (m_extension)
        m_extension->installEventFilter(this);
}

QList<QToolButton *> TToolBarOverflow::ChoppedButtons() const
{
    QList<QToolButton *> chopped;
    const QList<QAction *> actions = m_bar->actions();
    for (QAction *action : actions) {
        auto *button = qobject_cast<QToolButton *>(m_bar->widgetForAction(action));
        // A button counts as chopped when its action is visible but the button itself is hidden;
        // the extension button is skipped.
        if (button && button != m_extension && action->isVisible() && button->isHidden())
            chopped.append(button);
    }
    return chopped;
}

bool TToolBarOverflow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_extension) {
        // The layout disables » and hides the chopped widgets afterwards, so
        // look once it is done.
        if ((event->type() == QEvent::EnabledChange && !m_extension->isEnabled()) || event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &TToolBarOverflow::recheck);
    }
    return QObject::eventFilter(watched, event);
}

void TToolBarOverflow::recheck()
{
    // A hidden extension button means everything fits.
    if (!m_extension || !m_extension->isVisible())
        return;
    // Each new menu is named and connected once; the same menu is never connected twice.
    if (QMenu *menu = m_extension->menu(); menu && menu != m_menu) {
        m_menu = menu;
        m_menu->setObjectName(QStringLiteral("pmToolBarMore"));
        connect(m_menu, &QMenu::aboutToShow, this, &TToolBarOverflow::fillMenu);
    }
    // The button is enabled only when there is something to list.
    if (!m_extension->isEnabled() && !ChoppedButtons().isEmpty())
        m_extension->setEnabled(true);
}

void TToolBarOverflow::fillMenu()
{
    // The menu is cleared first, so entries never pile up across openings.
    m_menu->clear();
    const QList<QToolButton *> chopped = ChoppedButtons();
    for (QToolButton *button : chopped) {
        QAction *entry = m_menu->addAction(button->icon(), button->text());
        entry->setObjectName(button->objectName());
        entry->setToolTip(button->toolTip());
        entry->setEnabled(button->isEnabled());
        // An instant-popup button only opens its menu, so the entry shares that submenu instead of
        // clicking the button.
        if (button->menu() && button->popupMode() == QToolButton::InstantPopup) {
            entry->setMenu(button->menu());
            continue;
        }
        // The button may be deleted before the deferred click runs.
        QPointer<QToolButton> target = button;
        // After the menu has closed, as a click on the button would run.
        connect(entry, &QAction::triggered, this, [this, target] {
            if (m_menu)
                m_menu->hide();
            // With the button as the context object Qt drops the call if the button is destroyed
            // first; the check also covers a button disabled in the meantime.
            QTimer::singleShot(0, target, [target] {
                if (target && target->isEnabled())
                    target->click();
            });
        });
    }
}
