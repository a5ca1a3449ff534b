// The record commands of a maintenance window, on a bare widget.
#include "forms/RecordCommands.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

namespace {

// Gives each test a bare window with its own menu bar and tool bar and builds the commands into
// them once, so every test starts from the state Build leaves. The member order is needed:
// commands is built from window, menuBar and toolBar, so those three must be declared and created
// before it.
struct CommandsRig {
    QWidget window;
    QMenuBar *menuBar = new QMenuBar(&window);
    QToolBar *toolBar = new QToolBar(&window);
    TRecordCommands commands { window, menuBar, toolBar };
    CommandsRig() { commands.Build(); }
};

// Wraps the key combination in a ShortcutOverride event, the event a widget gets before a shortcut
// fires, and asks the commands whether they claim that key.
bool isCommandKey(const TRecordCommands &commands, QKeyCombination key)
{
    const QKeyEvent event(QEvent::ShortcutOverride, key.key(), key.keyboardModifiers());
    return commands.IsCommandKey(&event);
}

} // namespace

TEST(RecordCommands, MenuItemsAndButtonsAreFoundByNameAndKeysWorkWithoutTheMenuBar)
{
    CommandsRig rig;
    QAction *add = rig.commands.Action(QStringLiteral("miAdd"));
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->shortcut(), QKeySequence(Qt::Key_F5));
    // The action is added to the window as well as to the menu, so its shortcut reaches the window
    // without going through the menu bar.
    EXPECT_TRUE(rig.window.actions().contains(add));
    QToolButton *print = rig.commands.Button(QStringLiteral("btnPrint"));
    ASSERT_NE(print, nullptr);
    ASSERT_NE(print->menu(), nullptr);
    EXPECT_TRUE(print->menu()->actions().contains(rig.commands.Action(QStringLiteral("miDirectPrint"))));
    // Lookups are kept apart by kind: a button name gives no action, and an unknown name gives
    // null.
    EXPECT_EQ(rig.commands.Action(QStringLiteral("btnPrint")), nullptr);
    EXPECT_EQ(rig.commands.Button(QStringLiteral("nothing")), nullptr);
}

TEST(RecordCommands, OnlyAnEnabledCommandsKeyIsACommandKey)
{
    CommandsRig rig;
    EXPECT_TRUE(isCommandKey(rig.commands, Qt::Key_F5));
    EXPECT_TRUE(isCommandKey(rig.commands, Qt::CTRL | Qt::Key_N));
    EXPECT_FALSE(isCommandKey(rig.commands, Qt::Key_N)); // the same key without Ctrl
    EXPECT_FALSE(isCommandKey(rig.commands, Qt::Key_F3)); // no command has it

    // Turning off a menu item also takes its key out of IsCommandKey. The tool button with the
    // matching name keeps its own enabled state until it is named directly.
    rig.commands.SetEnabled(QStringLiteral("miAdd"), false);
    EXPECT_FALSE(rig.commands.Action(QStringLiteral("miAdd"))->isEnabled());
    EXPECT_FALSE(isCommandKey(rig.commands, Qt::Key_F5));
    EXPECT_TRUE(rig.commands.Button(QStringLiteral("btnAdd"))->isEnabled()); // the button is its own name

    rig.commands.SetEnabled(QStringLiteral("btnAdd"), false);
    EXPECT_FALSE(rig.commands.Button(QStringLiteral("btnAdd"))->isEnabled());
    rig.commands.SetEnabled(QStringLiteral("nothing"), false); // an unknown name changes nothing
}
