/*
 * Shows the colour conditions as check boxes, one per condition and in the same order, each
 * painted in its condition's colours. The window keeps its own copy of the conditions.
 * TakeSelection copies Selected flags into that copy, and Execute ticks the boxes from the flags,
 * runs the window modally and copies the ticks back only on OK. The owner's language package is
 * applied on the first Execute only.
 */
#include "query/KlColorQBE.h"

#include "core/Dialogs.h"
#include "localisation/CodeConverter.h"
#include "localisation/KLForm.h"
#include "localisation/ScreenText.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

TColorQBEForm::TColorQBEForm(const TColorConditions &conditions, TKLForm *owner)
    : QDialog(owner)
    , m_conditions(conditions)
    , m_owner(owner)
{
    setObjectName(QStringLiteral("ColorQBEForm"));
    // Without an owner the texts are converted with no converter.
    const auto screen
        = [owner](const QString &text) { return ScreenText(owner ? owner->KlConverter() : nullptr, text); };
    setWindowTitle(screen(QStringLiteral("颜色筛选")));

    m_boxMain = new QScrollArea(this);
    m_boxMain->setObjectName(QStringLiteral("boxMain"));
    m_boxMain->setWidgetResizable(true);
    auto *inner = new QWidget(m_boxMain);
    inner->setObjectName(QStringLiteral("boxMainInner"));
    auto *list = new QVBoxLayout(inner);
    list->setContentsMargins(20, 5, 20, 5);
    // Check box i belongs to condition i; Execute relies on both lists having the same length and
    // order.
    for (int i = 0; i < m_conditions.size(); ++i) {
        const TColorCondition &c = m_conditions.at(i);
        auto *check = new QCheckBox(screen(c.Msg), inner);
        check->setObjectName(QStringLiteral("chkColor%1").arg(i));
        QPalette palette = check->palette();
        bool coloured = false;
        // A condition without a usable background colour keeps the default palette roles, and its
        // box is not filled.
        if (const auto background = Colormanage::ColorOfNumber(c.BkColor)) {
            palette.setColor(QPalette::Window, *background);
            palette.setColor(QPalette::Button, *background);
            coloured = true;
        }
        if (const auto text = Colormanage::ColorOfNumber(c.ColorX)) {
            palette.setColor(QPalette::WindowText, *text);
            palette.setColor(QPalette::ButtonText, *text);
        }
        check->setPalette(palette);
        // The background is filled only when a colour was set, so uncoloured boxes show through to
        // the list.
        check->setAutoFillBackground(coloured);
        list->addWidget(check);
        m_checks.append(check);
    }
    list->addStretch(1);
    m_boxMain->setWidget(inner);

    m_ok = new QPushButton(screen(QStringLiteral("确定(&O)")), this);
    m_ok->setObjectName(QStringLiteral("BBOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(screen(QStringLiteral("取消(&C)")), this);
    m_cancel->setObjectName(QStringLiteral("BBCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_boxMain, 1);
    layout->addLayout(buttons);
    setMinimumSize(280, 200);
    // The height grows by 24 per condition and stays within 200 to 480. For example, 3 conditions
    // give 182, raised to 200; 10 give 350; 20 give 590, cut to 480, and the scroll area shows the
    // rest.
    resize(360, qBound(200, 110 + 24 * int(m_conditions.size()), 480));

    connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
}

TColorQBEForm::~TColorQBEForm() = default;

void TColorQBEForm::TakeSelection(const TColorConditions &conditions)
{
    // Matched by position up to the shorter list; the window's extra conditions keep their flags.
    for (int i = 0; i < m_conditions.size() && i < conditions.size(); ++i)
        m_conditions[i].Selected = conditions.at(i).Selected;
}

bool TColorQBEForm::Execute()
{
    if (!m_languageApplied && m_owner) {
        // Marked before the attempt, so a package that fails is not tried again on later shows.
        m_languageApplied = true;
        try {
            m_owner->LoadFormLanguage(this);
        } catch (const std::exception &) {
            // a broken package leaves the built-in texts
        }
    }
    // The ticks are reset from the flags on every show, so ticks changed in a cancelled show do
    // not come back.
    for (int i = 0; i < m_checks.size(); ++i)
        m_checks.at(i)->setChecked(m_conditions.at(i).Selected);
    if (tessaro::Dialogs::exec(*this) != QDialog::Accepted)
        return false;
    for (int i = 0; i < m_checks.size(); ++i)
        m_conditions[i].Selected = m_checks.at(i)->isChecked();
    return true;
}
