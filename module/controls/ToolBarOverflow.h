#pragma once

#include <QObject>
#include <QPointer>

class QMenu;
class QToolBar;
class QToolButton;

// A tool bar outside a main window shows its chopped-off items in the
// extension button's menu, but only items made from plain actions: buttons
// added as widgets leave » disabled. This puts a menu entry for each chopped
// button there (its caption, icon, enabled state and drop-down menu), so every
// command on the bar stays reachable however narrow the window is.
class TToolBarOverflow : public QObject
{
    Q_OBJECT
public:
    explicit TToolBarOverflow(QToolBar *bar);

    // The bar's widgets that do not fit; visible actions only.
    QList<QToolButton *> ChoppedButtons() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void recheck();
    void fillMenu();

    QToolBar *m_bar;
    QPointer<QToolButton> m_extension;
    QPointer<QMenu> m_menu;
};
