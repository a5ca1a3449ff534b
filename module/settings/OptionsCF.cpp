/*
 * Builds and runs the options dialog. build() creates the widgets and their connections, and the
 * constructor fixes the money decimals and the caption. FormShow loads the stored preferences,
 * refreshes the format examples and snapshots every check box by object name as "True" or "False".
 * accept() compares the boxes against that snapshot and writes back only the ones that differ:
 * input flags one key at a time, and the four number flags together as one document. The public
 * getters read the boxes live.
 */
#include "settings/OptionsCF.h"

#include "data/NumberFormat.h"
#include "datamodules/BaseCD.h"
#include "forms/BaseCF.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using UserPreferences::AllPrograms;

namespace {

// Sets the name that remember() and changed() use as a key, so each check box needs a distinct
// name; two boxes with the same name would share one snapshot entry.
template <typename T> T *named(T *object, const char *name)
{
    object->setObjectName(QLatin1String(name));
    return object;
}

QString stateOf(const QCheckBox *box)
{
    return box->isChecked() ? QStringLiteral("True") : QStringLiteral("False");
}

// Red note label placed beside a check box in its row; each caller passes its own object name.
QLabel *note(QWidget *parent, const char *name)
{
    auto *label = named(new QLabel(QStringLiteral("(下次开启生效)"), parent), name);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);
    return label;
}

// Reparents the box and the optional extra widget into one margin-free line; the trailing stretch
// keeps them packed to the left, and a null extra gives the box alone.
QWidget *row(QWidget *parent, QWidget *box, QWidget *extra)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    box->setParent(line);
    layout->addWidget(box);
    if (extra) {
        extra->setParent(line);
        layout->addWidget(extra);
    }
    layout->addStretch(1);
    return line;
}

} // namespace

TfrmOptions::TfrmOptions(QWidget *owner)
    : TfrmKLDialog(owner)
{
    setObjectName(QStringLiteral("frmOptions"));
    build();
    // Only an owner whose window is a TfrmBase supplies a data module; otherwise the money
    // decimals stay 2. A blank SYS003 value, no brokers or no data module gives -1, and any result
    // outside 0 to 10 falls back to 2, so 4 stays 4 while -1 or 12 become 2.
    if (auto *form = owner ? qobject_cast<TfrmBase *>(owner->window()) : nullptr) {
        TdmBase *dm = form->dmBase();
        const QString local = Brokers() ? Brokers()->GetSystemSetting(QStringLiteral("SYS003")) : QString();
        const int digits = dm && !local.trimmed().isEmpty() ? dm->CurrencyDigits(local, TdmBase::cdtMoney) : -1;
        m_moneyDecimals = digits >= 0 && digits <= 10 ? digits : 2;
    }
    // The caption is the memo's first line, in traditional characters for
    // a traditional Chinese system.
    QString caption = m_mmoMsg->toPlainText().section(QLatin1Char('\n'), 0, 0);
    if (KlConverter()) {
        caption = KlConverter()->FromScreenText(caption);
        if (SystemCodePage() == QLatin1String("950"))
            caption = KlConverter()->ConvertValue(TCodeConverter::ToTraditional, caption).toString();
    }
    setWindowTitle(caption);
    m_pages->setCurrentIndex(0);
    m_pnlNumber->hide();
    m_pnlMoney->hide();
    // With both panels hidden, selecting row 0 lets the list's row-change signal show the number
    // panel; FormShow calls showPanel again for whatever row is current then.
    m_lstType->setCurrentRow(0);
    ConvertFormOnce();
}

TfrmOptions::~TfrmOptions() = default;

void TfrmOptions::build()
{
    auto *layout = new QVBoxLayout(this);
    m_mmoMsg = named(new QPlainTextEdit(QStringLiteral("选项"), this), "mmoMsg");
    m_mmoMsg->hide();

    m_pages = named(new QTabWidget(this), "pgOptions");
    auto *general = named(new QWidget, "tsGeneral");
    auto *display = named(new QWidget, "tsDisplay");
    m_pages->addTab(general, QStringLiteral("常规"));
    m_pages->addTab(display, QStringLiteral("显示"));
    layout->addWidget(m_pages, 1);

    auto *generalLayout = new QVBoxLayout(general);
    m_chkKeepOnAdd = named(new QCheckBox(QStringLiteral("保存后继续录入下一笔(&N)")), "chkKeepOnAdd");
    m_chkFocusPageOne = named(new QCheckBox(QStringLiteral("修改时转至第一页(&F)")), "chkFocusPageOne");
    m_chkColorManage = named(new QCheckBox(QStringLiteral("启用颜色管理")), "chkColorManage");
    m_chkFastInput = named(new QCheckBox(QStringLiteral("启用模糊输入")), "chkFastInput");
    generalLayout->addWidget(row(general, m_chkKeepOnAdd, nullptr));
    generalLayout->addWidget(row(general, m_chkFocusPageOne, nullptr));
    generalLayout->addWidget(row(general, m_chkColorManage, note(general, "lblColorNote")));
    generalLayout->addWidget(row(general, m_chkFastInput, note(general, "lblFastNote")));
    generalLayout->addStretch(1);

    auto *displayLayout = new QHBoxLayout(display);
    m_lstType = named(new QListWidget(display), "lstType");
    m_lstType->addItems({ QStringLiteral("数值"), QStringLiteral("金额") });
    m_lstType->setMaximumWidth(120);
    displayLayout->addWidget(m_lstType);
    auto *right = new QVBoxLayout;
    displayLayout->addLayout(right, 1);

    // Builds one format panel and returns its three widgets through the reference parameters,
    // which is how the member pointers get set; each panel takes an equal stretch in the
    // right-hand column.
    auto panel = [display, right](const char *name, QCheckBox *&thousand, const char *thousandName,
                     const QString &thousandCaption, QCheckBox *&autoZero, const char *zeroName, QLabel *&example,
                     const char *exampleName) {
        auto *p = named(new QWidget(display), name);
        auto *v = new QVBoxLayout(p);
        v->setContentsMargins(0, 0, 0, 0);
        thousand = named(new QCheckBox(thousandCaption, p), thousandName);
        autoZero = named(new QCheckBox(QStringLiteral("小数位自动补零(&Z)"), p), zeroName);
        example = named(new QLabel(p), exampleName);
        example->setFrameShape(QFrame::StyledPanel);
        v->addWidget(thousand);
        v->addWidget(autoZero);
        v->addWidget(example);
        v->addStretch(1);
        right->addWidget(p, 1);
        return p;
    };
    m_pnlNumber = panel("pnlNumber", m_chkNumberThousand, "chkNumberThousand", QStringLiteral("使用(,)千位分隔符(&U)"),
        m_chkNumberAutoZero, "chkNumberAutoZero", m_lblNumberExample, "lblNumberExample");
    m_pnlMoney = panel("pnlMoney", m_chkMoneyThousand, "chkMoneyThousand", QStringLiteral("使用千位分隔符(,)(&U)"),
        m_chkMoneyAutoZero, "chkMoneyAutoZero", m_lblMoneyExample, "lblMoneyExample");
    auto *hint = named(
        new QLabel(QStringLiteral("数值格式用于一般数字的表示。\r\n金额格式则提供了单价、金额的专用格式\r\n"), display),
        "lblNumberHint");
    hint->setWordWrap(true);
    right->addWidget(hint);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btnOK = named(new QPushButton(QStringLiteral("确定"), this), "btnOK");
    m_btnCancel = named(new QPushButton(QStringLiteral("取消"), this), "btnCancel");
    m_btnOK->setDefault(true);
    buttons->addWidget(m_btnOK);
    buttons->addWidget(m_btnCancel);
    layout->addLayout(buttons);

    connect(m_lstType, &QListWidget::currentRowChanged, this, &TfrmOptions::showPanel);
    // clicked fires only on user clicks, not on setChecked, so loading settings does not refresh
    // the examples; FormShow calls refreshExamples itself.
    for (QCheckBox *box : { m_chkNumberThousand, m_chkNumberAutoZero, m_chkMoneyThousand, m_chkMoneyAutoZero })
        connect(box, &QCheckBox::clicked, this, &TfrmOptions::refreshExamples);
    connect(m_btnOK, &QPushButton::clicked, this, &TfrmOptions::accept);
    // Cancel writes nothing; the boxes keep the user's clicks until the next FormShow reloads
    // them.
    connect(m_btnCancel, &QPushButton::clicked, this, [this] {
        setModalResult(tessaro::mrCancel);
        close();
    });
}

void TfrmOptions::FormShow()
{
    TfrmKLDialog::FormShow();
    // Settings must load before remember() so that the snapshot is the stored state; snapshotting
    // first would make every loaded value count as changed on OK.
    readSettings();
    showPanel(m_lstType->currentRow());
    refreshExamples();
    remember();
}

void TfrmOptions::readSettings()
{
    // Missing elements keep the NumberSettings defaults, all on; with no stored input documents,
    // keep-on-add, first page and fast input come up on and colour management off.
    const UserPreferences::NumberSettings numbers = UserPreferences::ReadNumberSettings(Brokers());
    m_chkNumberAutoZero->setChecked(numbers.quantityAutoZero);
    m_chkNumberThousand->setChecked(numbers.quantityThousand);
    m_chkMoneyAutoZero->setChecked(numbers.moneyAutoZero);
    m_chkMoneyThousand->setChecked(numbers.moneyThousand);
    using UserPreferences::ReadKey;
    m_chkFocusPageOne->setChecked(
        ReadKey(Brokers(), QStringLiteral("InputSettings001"), QStringLiteral("IsFocusPageOne"), true));
    m_chkKeepOnAdd->setChecked(
        ReadKey(Brokers(), QStringLiteral("InputSettings002"), QStringLiteral("IsKeepOnAdd"), true));
    m_chkColorManage->setChecked(
        ReadKey(Brokers(), QStringLiteral("InputSettings003"), QStringLiteral("IsColorManage"), false));
    m_chkFastInput->setChecked(
        ReadKey(Brokers(), QStringLiteral("InputSettings004"), QStringLiteral("FastInputEnabled"), true));
}

void TfrmOptions::remember()
{
    // Snapshots every QCheckBox child by object name, including the ones accept() writes as a
    // group.
    m_remembered.clear();
    for (const QCheckBox *box : findChildren<QCheckBox *>())
        m_remembered.insert(box->objectName(), stateOf(box));
}

// A box missing from the snapshot compares against an empty string, so it always counts as
// changed.
bool TfrmOptions::changed(const QCheckBox *box) const
{
    return m_remembered.value(box->objectName()) != stateOf(box);
}

void TfrmOptions::showPanel(int row)
{
    m_pnlNumber->setVisible(row == 0);
    m_pnlMoney->setVisible(row == 1);
}

QString TfrmOptions::NumberFormat(bool thousands, const QString &decimals)
{
    // Thousands with decimals "00" gives "#,##0.00"; without the separator it gives "###0.00".
    return QStringLiteral("#%1##0.%2").arg(thousands ? QStringLiteral(",") : QString(), decimals);
}

QString TfrmOptions::MoneyExample() const
{
    // Repeats one character m_moneyDecimals times: '0' when auto zero is on, so 2 decimals give
    // "00" and the pattern "#,##0.00", otherwise '#', giving "##".
    const QString decimals(m_moneyDecimals, m_chkMoneyAutoZero->isChecked() ? QLatin1Char('0') : QLatin1Char('#'));
    return tessaro::formatNumber(9999999.9, NumberFormat(m_chkMoneyThousand->isChecked(), decimals));
}

QString TfrmOptions::QuantityExample() const
{
    const QString decimals = m_chkNumberAutoZero->isChecked() ? QStringLiteral("000") : QStringLiteral("###");
    return tessaro::formatNumber(9999999.9, NumberFormat(m_chkNumberThousand->isChecked(), decimals));
}

void TfrmOptions::refreshExamples()
{
    m_lblNumberExample->setText(QuantityExample());
    m_lblMoneyExample->setText(MoneyExample());
}

void TfrmOptions::accept()
{
    setModalResult(tessaro::mrOk);
    close();
    // Rebuilt on each OK, with one entry per write in the order the writes run below.
    m_results.clear();
    const QString program = Brokers() ? Brokers()->ProgramCode() : QString();
    // Keep-on-add and first page are written for all programs, colour management and fast input
    // only under the current program code; each path is "Section/Key", the same pair readSettings
    // reads.
    const struct {
        QCheckBox *box;
        const char *path;
        bool allPrograms;
    } inputs[] = {
        { m_chkKeepOnAdd, "InputSettings002/IsKeepOnAdd", true },
        { m_chkFocusPageOne, "InputSettings001/IsFocusPageOne", true },
        { m_chkColorManage, "InputSettings003/IsColorManage", false },
        { m_chkFastInput, "InputSettings004/FastInputEnabled", false },
    };
    for (const auto &input : inputs) {
        if (changed(input.box))
            m_results.append(UserPreferences::WriteKey(Brokers(), input.allPrograms ? AllPrograms : program,
                QLatin1String(input.path), input.box->isChecked()));
    }
    // A change to any one of the four number flags rewrites the whole document with all four
    // values, so the unchanged flags are sent too.
    if (changed(m_chkNumberAutoZero) || changed(m_chkNumberThousand) || changed(m_chkMoneyAutoZero)
        || changed(m_chkMoneyThousand)) {
        m_results.append(UserPreferences::WriteNumberSettings(Brokers(),
            { m_chkNumberAutoZero->isChecked(), m_chkNumberThousand->isChecked(), m_chkMoneyAutoZero->isChecked(),
                m_chkMoneyThousand->isChecked() }));
    }
    // Re-snapshotting after the writes means a second OK with no new clicks writes nothing.
    remember();
}

// The getters report the boxes as they stand now, not what was stored.
bool TfrmOptions::IsFocusPageOne() const
{
    return m_chkFocusPageOne->isChecked();
}
bool TfrmOptions::IsKeepOnAdd() const
{
    return m_chkKeepOnAdd->isChecked();
}
bool TfrmOptions::IsColorManage() const
{
    return m_chkColorManage->isChecked();
}
bool TfrmOptions::FastInputEnabled() const
{
    return m_chkFastInput->isChecked();
}
bool TfrmOptions::MoneyAutoZero() const
{
    return m_chkMoneyAutoZero->isChecked();
}
bool TfrmOptions::MoneyThousand() const
{
    return m_chkMoneyThousand->isChecked();
}
bool TfrmOptions::QuantityAutoZero() const
{
    return m_chkNumberAutoZero->isChecked();
}
bool TfrmOptions::QuantityThousand() const
{
    return m_chkNumberThousand->isChecked();
}
