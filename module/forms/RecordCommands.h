#pragma once

#include <QHash>
#include <QKeySequence>
#include <QString>

class QAction;
class QKeyEvent;
class QMenu;
class QMenuBar;
class QToolBar;
class QToolButton;
class QWidget;

// The record commands of a maintenance window: the menus with their items
// and keys, the tool buttons, each found by name, and which is enabled.
// What a command does is the window's business; this only holds the table.
class TRecordCommands
{
public:
    // Items and keys belong to `window`; buttons go on `toolBar`.
    TRecordCommands(QWidget &window, QMenuBar *menuBar, QToolBar *toolBar);
    TRecordCommands(const TRecordCommands &) = delete;
    TRecordCommands &operator=(const TRecordCommands &) = delete;

    // The built-in menus, their items and the tool buttons.
    void Build();

    // A command on `menu`; its key works while the menu bar is hidden, too.
    QAction *AddCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key = {});
    QToolButton *AddButton(const QString &name, const QString &caption, int glyph);

    QAction *Action(const QString &name) const { return m_actions.value(name); }
    QToolButton *Button(const QString &name) const { return m_buttons.value(name); }
    // The menu item of that name, else the button.
    void SetEnabled(const QString &name, bool on);
    // Whether the key is an enabled command's shortcut.
    bool IsCommandKey(const QKeyEvent *key) const;

private:
    void buildMenus();
    void buildToolButtons();

    QWidget &m_window;
    QMenuBar *m_menuBar;
    QToolBar *m_toolBar;
    QHash<QString, QAction *> m_actions;
    QHash<QString, QToolButton *> m_buttons;
};
