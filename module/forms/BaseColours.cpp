// TfrmBase: colour management, the colour filter and the colour menu.
#include "forms/BaseCF.h"

#include "controls/FDBGrid.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "query/ColorManager.h"
#include "session/Brokers.h"

#include <QGuiApplication>
#include <QMenu>
#include <QTabWidget>
#include <QToolButton>

using tessaro::ClientDataSet;
using tessaro::Variant;

// Its body runs once per window, from FormShow. The colour manager is told whether it is active
// even when colour management is off, and the rest runs only when it is on.
void TfrmBase::setUpColours()
{
    if (m_coloursSetUp)
        return;
    m_coloursSetUp = true;
    m_colours->SetActive(m_isColorManage);
    if (!m_isColorManage)
        return;
    // A rule load that throws is logged as an alert and shown in an error dialog, then set-up goes
    // on, so the button, the control colours and the command update still happen.
    try {
        m_colours->Load();
    } catch (const std::exception &e) {
        const QString text = tessaro::messageOf(e);
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), text, QLatin1Char('D'));
        tessaro::Dialogs::message(tessaro::DialogKind::Error, ScreenText(KlConverter(), text), windowTitle());
    }
    // The colour button gets its drop-down only when the colour menu has at least one item;
    // otherwise it stays a plain button.
    if (QToolButton *button = Button(QStringLiteral("btnColorFilter"));
        button && m_colours->ColorMenu() && !m_colours->ColorMenu()->isEmpty()) {
        button->setMenu(m_colours->ColorMenu());
        button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    m_colours->ColourControls();
    // Repaints the head grid so its cells pick up the colours of the loaded rules.
    if (m_gdHead)
        m_gdHead->viewport()->update();
    UpdateCommands();
}

bool TfrmBase::colourFilterAvailable() const
{
    return m_colours->Active() && m_colours->FilterForm();
}

void TfrmBase::SwitchColourManagementOff()
{
    m_colours->SwitchOff();
    m_isColorManage = false;
    if (TdmBase *dm = dmBase())
        dm->SetColorManage(false);
    UpdateCommands();
}

void TfrmBase::ColourRuleClick(int)
{
    ApplyColourFilter();
}

void TfrmBase::ApplyColourFilter()
{
    ClientDataSet *master = cdsMain();
    TdmBase *dm = dmBase();
    if (!master || !dm)
        return;
    // Condition and order are copied first so they can be written back after the filtered open,
    // and so the plain condition is at hand to reopen with if the filtered open fails.
    const QString condition = m_currentCondition;
    const QString order = m_currentOrder;
    const QString filter = m_colours->FilterText(condition);
    // The wait cursor is set only when a GUI application exists. It is restored on the EAbort path
    // before rethrowing, and otherwise once after the try block.
    const bool cursor = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (cursor)
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    try {
        // For SQL type 0 the application server, when one is reachable, is first given the
        // builder's row limit through its SetTopRow call before the master opens.
        if (SqlType() == 0 && m_conditionBuilder) {
            if (const tessaro::AutomationRef server = dm->AppServer().objectOrNull())
                server->call(QStringLiteral("SetTopRow"), qint64(m_conditionBuilder->Limit()));
        }
        OpenByCondition(master, filter, order);
        // The filter is no condition of the window's own.
        m_currentCondition = condition;
        m_currentOrder = order;
        // A filtered open that leaves the master closed shows catalogue message 000032 and reopens
        // the master with the plain condition.
        if (!master->isActive()) {
            const QString text = QStringLiteral("颜色筛选出错！！");
            Ask(QStringLiteral("E"), QStringLiteral("000032"), { ScreenText(KlConverter(), text) });
            OpenByCondition(master, condition, order);
        }
        SetFormState(fsBrowse);
    } catch (const tessaro::EAbort &) {
        if (cursor)
            QGuiApplication::restoreOverrideCursor();
        throw;
    } catch (const std::exception &e) {
        showQueryFailure(e);
    }
    if (cursor)
        QGuiApplication::restoreOverrideCursor();
    if (m_pgHead && m_tbsBrowse)
        ShowPage(m_pgHead->indexOf(m_tbsBrowse));
    if (m_gdHead && m_gdHead->isVisible())
        m_gdHead->setFocus();
}
