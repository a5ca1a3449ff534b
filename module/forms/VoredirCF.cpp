#include "forms/VoredirCF.h"

#include "session/Brokers.h"

#include <QCoreApplication>
#include <QFileInfo>

using tessaro::Variant;

TfrmVoredir::TfrmVoredir(QWidget *owner)
    : TKLForm(owner)
    , m_brokers(new TBrokers(this))
{
    setObjectName(QStringLiteral("frmVoredir"));
    setOnShow([this](QObject *) { FormShow(); });
    setOnClose([this](QObject *, TCloseAction &action) { FormClose(action); });
}

TfrmVoredir::~TfrmVoredir() = default;

void TfrmVoredir::HandleF2(int &, QWidget *control)
{
    if (control && control->isEnabled() && control->isVisible())
        control->setFocus();
}

void TfrmVoredir::HandleF3(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::HandleF4(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::HandleF11(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
}

void TfrmVoredir::AfterShow() {}
void TfrmVoredir::ReservedFormHook() {}
void TfrmVoredir::AfterInit() {}
void TfrmVoredir::LoadRights() {}
void TfrmVoredir::LoadClientSettings() {}

int TfrmVoredir::RunProgram(const QString &, const QString &)
{
    return -1;
}

QString TfrmVoredir::GetProgramName(const QString &)
{
    return {};
}

void TfrmVoredir::ApplyUserLayout() {}
void TfrmVoredir::SetupUserFields() {}
void TfrmVoredir::UpdateCommands() {}

bool TfrmVoredir::IsHosted()
{
    if (!m_moduleFileName.isEmpty())
        return QFileInfo(m_moduleFileName).suffix().compare(QLatin1String("exe"), Qt::CaseInsensitive) != 0;
    const QString executable = QCoreApplication::applicationFilePath();
    if (executable.toUpper().contains(QLatin1String("HELM")))
        return true;
    m_moduleFileName = QFileInfo(executable).fileName();
    return false;
}

QString TfrmVoredir::ProgramCodeOf(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    qsizetype i = name.indexOf(QLatin1Char('.'));
    while (i >= 0 && !name.at(i).isDigit())
        --i;
    return name.left(i + 1).toUpper();
}

QString TfrmVoredir::GetProgramCode()
{
    if (m_moduleFileName.isEmpty())
        return {};
    return ProgramCodeOf(m_moduleFileName);
}

bool TfrmVoredir::InitWithParams(Variant &startArray)
{
    hide();
    if (IsHosted()) {
        if (startArray.isArray() && startArray.highBound() >= 4)
            m_hostExtra = startArray.at(4);
    } else {
        m_hostExtra = Variant::array2(1, 1);
    }
    LoadClientSettings();
    m_brokers->SetUserId(startArray.at(0).toString());
    m_brokers->SetCompanyId(startArray.at(1).toString());
    m_brokers->SetDatabaseName(startArray.at(2).toString());
    m_brokers->SetProgramCode(GetProgramCode().toUpper());
    LoadRights();
    AfterInit();
    m_hostWindow = quintptr(startArray.at(3).toInt64());
    return true;
}

void TfrmVoredir::FormShow()
{
    if (isMinimized())
        showNormal();
    AfterShow();
    raise();
    activateWindow();
}

void TfrmVoredir::FormClose(TCloseAction &) {}
