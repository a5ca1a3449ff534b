/*
 * Builds the record commands of a maintenance window: three menus on the window's menu bar and a
 * row of tool buttons. Each item and button is registered by object name in one of two tables, so
 * the window can later find, enable or disable it by name. Build creates the built-in set.
 * AddCommand and AddButton also serve later callers, which find the menus by the object names
 * given here. Menu actions are added to the window as well, and IsCommandKey matches a key press
 * against the enabled actions' shortcuts.
 */
#include "forms/RecordCommands.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>

// The window is held by reference and must outlive this object. The menu bar and toolbar must be
// non-null before Build.
TRecordCommands::TRecordCommands(QWidget &window, QMenuBar *menuBar, QToolBar *toolBar)
    : m_window(window)
    , m_menuBar(menuBar)
    , m_toolBar(toolBar)
{
}

void TRecordCommands::Build()
{
    buildMenus();
    buildToolButtons();
}

QAction *TRecordCommands::AddCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key)
{
    // Parented to the window, which owns it. A window shortcut fires from any widget in the
    // window.
    auto *action = new QAction(caption, &m_window);
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    menu->addAction(action);
    // Keys work while the menu bar is hidden, too.
    m_window.addAction(action);
    // A second command under the same name replaces the table entry, so the earlier action stays
    // in its menu but can no longer be found by name.
    m_actions.insert(name, action);
    return action;
}

QToolButton *TRecordCommands::AddButton(const QString &name, const QString &caption, int glyph)
{
    // The glyph is an int cast to QStyle::StandardPixmap, so callers pass QStyle::SP_* values. The
    // button takes no focus, so a click leaves focus where it was.
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(m_window.style()->standardIcon(QStyle::StandardPixmap(glyph)));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    m_toolBar->addWidget(button);
    // As with actions, a repeated name replaces the earlier entry.
    m_buttons.insert(name, button);
    return button;
}

void TRecordCommands::buildMenus()
{
    // These object names are how other code finds the menus, for example "MenuItem1" and
    // "mnBrowse".
    auto *data = m_menuBar->addMenu(QStringLiteral("资料(&D)"));
    data->setObjectName(QStringLiteral("MenuItem1"));
    auto *move = m_menuBar->addMenu(QStringLiteral("浏览(&V)"));
    move->setObjectName(QStringLiteral("mnBrowse"));
    auto *tools = m_menuBar->addMenu(QStringLiteral("工具(&T)"));
    tools->setObjectName(QStringLiteral("mnTools"));

    AddCommand(data, QStringLiteral("miAdd"), QStringLiteral("新增(&A)"), Qt::Key_F5);
    AddCommand(data, QStringLiteral("miQuery"), QStringLiteral("查询(&Q)"), Qt::Key_F6);
    AddCommand(data, QStringLiteral("miEdit"), QStringLiteral("更改(&E)"), Qt::Key_F7);
    AddCommand(data, QStringLiteral("miDelete"), QStringLiteral("删除(&D)"), Qt::Key_F8);
    data->addSeparator();
    AddCommand(data, QStringLiteral("miOK"), QStringLiteral("确定"), Qt::Key_F12);
    // No key, so Cancel is reached only through the menu or its button.
    AddCommand(data, QStringLiteral("miCancel"), QStringLiteral("取消"));
    data->addSeparator();
    AddCommand(data, QStringLiteral("miPrint"), QStringLiteral("打印(&T)"));
    AddCommand(data, QStringLiteral("miPreview"), QStringLiteral("预览(&B)"));
    // The submenu's action is registered by hand so SetEnabled can grey out the whole submenu. It
    // is not added to the window and has no key.
    QMenu *formats = data->addMenu(QStringLiteral("凭证格式"));
    formats->setObjectName(QStringLiteral("mnVoucherFormats"));
    formats->menuAction()->setObjectName(QStringLiteral("miVoucherFormats"));
    m_actions.insert(QStringLiteral("miVoucherFormats"), formats->menuAction());
    AddCommand(data, QStringLiteral("miBBPrint"), QStringLiteral("整批打印"));
    AddCommand(data, QStringLiteral("miBBSelectAll"), QStringLiteral("全选"));
    AddCommand(data, QStringLiteral("miBBUnSelectAll"), QStringLiteral("全不选"));
    data->addSeparator();
    AddCommand(data, QStringLiteral("miTable2Excel"), QStringLiteral("资料转Excel(含格式)"), Qt::CTRL | Qt::Key_F1);
    AddCommand(data, QStringLiteral("miTable2Excel2"), QStringLiteral("资料转Excel(不含格式)"), Qt::CTRL | Qt::Key_F2);
    data->addSeparator();
    AddCommand(data, QStringLiteral("miExit"), QStringLiteral("退出(&X)"));

    AddCommand(move, QStringLiteral("miFirst"), QStringLiteral("第一个(&F)"), Qt::CTRL | Qt::Key_H);
    AddCommand(move, QStringLiteral("miPrior"), QStringLiteral("上一个(&P)"), Qt::CTRL | Qt::Key_P);
    AddCommand(move, QStringLiteral("miNext"), QStringLiteral("下一个(&N)"), Qt::CTRL | Qt::Key_N);
    AddCommand(move, QStringLiteral("miLast"), QStringLiteral("最后一个(&L)"), Qt::CTRL | Qt::Key_E);
    move->addSeparator();
    AddCommand(move, QStringLiteral("mnSearch"), QStringLiteral("快速定位(&F)"), Qt::CTRL | Qt::Key_F);

    // The toolbar item starts checked. The field manager item is checkable but starts unchecked.
    QAction *toolBar
        = AddCommand(tools, QStringLiteral("miToolBar"), QStringLiteral("工具栏(&S)"), Qt::CTRL | Qt::Key_S);
    toolBar->setCheckable(true);
    toolBar->setChecked(true);
    QAction *manager
        = AddCommand(tools, QStringLiteral("miManager"), QStringLiteral("管理字段(&M)"), Qt::CTRL | Qt::Key_M);
    manager->setCheckable(true);
    AddCommand(tools, QStringLiteral("NG"), QStringLiteral("保存视图(&G)"));
    tools->addSeparator();
    AddCommand(tools, QStringLiteral("miCacl"), QStringLiteral("计算器"));
    AddCommand(tools, QStringLiteral("miColorFilter"), QStringLiteral("颜色筛选"));
    AddCommand(tools, QStringLiteral("miOptions"), QStringLiteral("选项(&O)"));
}

void TRecordCommands::buildToolButtons()
{
    // The print button's drop-down: print directly or preview.
    auto *popPrint = new QMenu(&m_window);
    popPrint->setObjectName(QStringLiteral("popPrint"));
    auto *direct = new QAction(QStringLiteral("直接打印"), &m_window);
    direct->setObjectName(QStringLiteral("miDirectPrint"));
    popPrint->addAction(direct);
    m_actions.insert(direct->objectName(), direct);
    auto *previewPrint = new QAction(QStringLiteral("打印预览"), &m_window);
    previewPrint->setObjectName(QStringLiteral("miPriewPrint"));
    popPrint->addAction(previewPrint);
    m_actions.insert(previewPrint->objectName(), previewPrint);
    // Saved conditions drop down from the query button.
    auto *popQuery = new QMenu(&m_window);
    popQuery->setObjectName(QStringLiteral("mnCondition"));

    AddButton(QStringLiteral("btnAdd"), QStringLiteral("新增"), QStyle::SP_FileIcon);
    AddButton(QStringLiteral("btnQuery"), QStringLiteral("查询"), QStyle::SP_FileDialogContentsView);
    // The menu is attached once the button exists. MenuButtonPopup keeps a normal click on the
    // button and opens the menu from its arrow.
    m_buttons.value(QStringLiteral("btnQuery"))->setMenu(popQuery);
    m_buttons.value(QStringLiteral("btnQuery"))->setPopupMode(QToolButton::MenuButtonPopup);
    AddButton(QStringLiteral("btnEdit"), QStringLiteral("更改"), QStyle::SP_FileDialogDetailedView);
    AddButton(QStringLiteral("btnDelete"), QStringLiteral("删除"), QStyle::SP_TrashIcon);
    AddButton(QStringLiteral("btnPrint"), QStringLiteral("打印"), QStyle::SP_DriveFDIcon);
    m_buttons.value(QStringLiteral("btnPrint"))->setMenu(popPrint);
    m_buttons.value(QStringLiteral("btnPrint"))->setPopupMode(QToolButton::MenuButtonPopup);
    // Toolbar separators are not registered and cannot be found by name.
    m_toolBar->addSeparator();
    AddButton(QStringLiteral("btnFirst"), QStringLiteral("第一个"), QStyle::SP_MediaSkipBackward);
    AddButton(QStringLiteral("btnPrior"), QStringLiteral("上一个"), QStyle::SP_MediaSeekBackward);
    AddButton(QStringLiteral("btnNext"), QStringLiteral("下一个"), QStyle::SP_MediaSeekForward);
    AddButton(QStringLiteral("btnLast"), QStringLiteral("最后一个"), QStyle::SP_MediaSkipForward);
    m_toolBar->addSeparator();
    AddButton(QStringLiteral("btnOK"), QStringLiteral("保存"), QStyle::SP_DialogSaveButton);
    AddButton(QStringLiteral("btnCancel"), QStringLiteral("取消"), QStyle::SP_DialogCancelButton);
    m_toolBar->addSeparator();
    AddButton(QStringLiteral("btnCacl"), QStringLiteral("计算器"), QStyle::SP_ComputerIcon);
    AddButton(QStringLiteral("btnColorFilter"), QStringLiteral("颜色筛选"), QStyle::SP_DialogHelpButton);
}

void TRecordCommands::SetEnabled(const QString &name, bool on)
{
    // The action table is searched first, so a name found in both tables affects only the action.
    // A name found in neither is ignored.
    if (QAction *action = m_actions.value(name))
        action->setEnabled(on);
    else if (QToolButton *button = m_buttons.value(name))
        button->setEnabled(on);
}

bool TRecordCommands::IsCommandKey(const QKeyEvent *key) const
{
    // The press becomes a one-key sequence, so only single-key shortcuts can match. For example,
    // Ctrl+N with miNext enabled gives true; with miNext disabled, false. Actions with no key are
    // skipped.
    const QKeySequence pressed(key->keyCombination());
    for (const QAction *action : m_actions) {
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            return true;
    }
    return false;
}
