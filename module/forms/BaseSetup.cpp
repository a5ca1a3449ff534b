// TfrmBase: the set-up steps, the run modes and the steps other windows fill.
#include "forms/BaseCF.h"

#include "controls/BrowseGrid.h"
#include "controls/ControlTypes.h"
#include "controls/FDBGrid.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "forms/FormOptions.h"
#include "localisation/CodeConverter.h"
#include "query/ColorManager.h"
#include "query/KlSearch.h"
#include "query/QBEBuilder.h"
#include "session/Brokers.h"
#include "settings/FormSettings.h"
#include "settings/LayoutDoc.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <pugixml.hpp>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::Variant;

// ---- set-up

bool TfrmBase::ConnectDataModule()
{
    // The master gets the provider name pvdMain only when it has none, and this happens before the
    // framework form connects.
    if (ClientDataSet *master = cdsMain()) {
        if (master->providerName().isEmpty())
            master->setProviderName(QStringLiteral("pvdMain"));
    }
    return TfrmVoredir::ConnectDataModule();
}

// After the framework rights load, audit columns are hidden, the window enters browse state, and a
// master scroll is run so record rights, the counter and the commands reflect the current row.
void TfrmBase::LoadRights()
{
    TfrmVoredir::LoadRights();
    TdmBase *dm = dmBase();
    if (dm)
        dm->ShowAuditColumns(cdsMain(), false);
    SetFormState(fsBrowse);
    AfterMasterScroll(cdsMain());
    // Panel 4 shows the server address and port, so at least five panels are needed.
    if (dm && m_panels.size() > 4)
        m_panels[4]->setText(dm->MIDAS().address() + QStringLiteral(" - ") + QString::number(dm->MIDAS().port()));
}

void TfrmBase::InstallFieldHandlers()
{
    TfrmVoredir::InstallFieldHandlers();
    if (TdmBase *dm = dmBase()) {
        dm->LoadNumberOptions();
        dm->ApplyLocalCurrency();
    }
}

// Options are read first, so m_isColorManage is known before it is passed to the data module. The
// condition builder is created after AddComboRequiredFields, and the user-defined page starts
// hidden.
void TfrmBase::AfterInit()
{
    TfrmVoredir::AfterInit();
    ReadOptions();
    AddComboRequiredFields();
    m_conditionBuilder = CreateConditionBuilder();
    if (m_pgHead && m_tbsUDF)
        m_pgHead->setTabVisible(m_pgHead->indexOf(m_tbsUDF), false);
    if (TdmBase *dm = dmBase())
        dm->SetColorManage(m_isColorManage);
}

// Each of the four options lives in its own user-defined section. A call that throws is logged,
// only that option keeps its default, and the loop goes on with the next one.
void TfrmBase::ReadOptions()
{
    if (!Brokers())
        return;
    const QPair<const char *, bool *> options[]
        = { { "IsFocusPageOne", &m_isFocusPageOne }, { "IsKeepOnAdd", &m_isKeepOnAdd },
              { "IsColorManage", &m_isColorManage }, { "FastInputEnabled", &m_fastInputEnabled } };
    for (int i = 0; i < 4; ++i) {
        try {
            // Pads the index to three digits: i = 0 asks section InputSettings001 for
            // IsFocusPageOne, and i = 3 asks InputSettings004 for FastInputEnabled.
            const QString section = QStringLiteral("InputSettings%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            const Variant answer = Brokers()->CallCounter(QStringLiteral("GetUserDefine"),
                Variant::fromList({ Brokers()->CompanyId(), Brokers()->UserId(), Brokers()->ProgramCode(), section }));
            const QByteArray document = answer.toString().toUtf8();
            pugi::xml_document xml;
            // An empty answer, or text that does not parse as XML, leaves the option at its
            // default.
            if (document.trimmed().isEmpty() || !xml.load_buffer(document.constData(), size_t(document.size())))
                continue;
            // The XPath //Name finds the element at any depth; when there are several matches, the
            // first is used.
            const std::string path = std::string("//") + options[i].first;
            const pugi::xml_node element = xml.select_node(path.c_str()).node();
            // A missing element keeps the default; anything but "True" is off.
            if (element)
                *options[i].second = QString::fromUtf8(element.text().get()) == QLatin1String("True");
        } catch (const std::exception &e) {
            WriteAlert(Brokers()->ProgramCode(), tessaro::messageOf(e), QLatin1Char('D'));
        }
    }
}

// The base window starts with the builder from CreateQBEConditionBuilder; a leaf overrides this to
// start with another one.
std::unique_ptr<TConditionBuilder> TfrmBase::CreateConditionBuilder()
{
    return CreateQBEConditionBuilder(this);
}

void TfrmBase::SetConditionBuilder(std::unique_ptr<TConditionBuilder> builder)
{
    m_conditionBuilder = std::move(builder);
}

// Run mode 10 skips the user layout, the saved grid views and the field colours. Column limits are
// loaded for each of the M11, D11, H11 and F11 server-setting tables that is set.
void TfrmBase::AfterShow()
{
    TfrmVoredir::AfterShow();
    if (RunMode() != 10) {
        ApplyUserLayout();
        LoadGridViews();
        ColourMarkedFields();
    }
    if (TdmBase *dm = dmBase()) {
        for (const char *name : { "M11_TABLE", "D11_TABLE", "H11_TABLE", "F11_TABLE" }) {
            const QString table = Brokers() ? Brokers()->GetServerSetting(QLatin1String(name)).trimmed() : QString();
            if (!table.isEmpty())
                dm->LoadColumnLimits(table);
        }
    }
    // The flag is set before the run-mode step, so a later show, or one that re-enters, does not
    // repeat it.
    if (!m_runModeDone) {
        m_runModeDone = true;
        runAtFirstShow();
    }
}

// Start text is an opening condition for the master, except in mode 11, where it is the document
// to import. An open that throws is logged and rethrown, so neither the mode step nor the clearing
// runs.
void TfrmBase::runAtFirstShow()
{
    const int mode = RunMode();
    if (!StartText().isEmpty() && mode != 11) {
        try {
            OpenByCondition(cdsMain(), StartText(), QString());
        } catch (const std::exception &e) {
            WriteAlert(QStringLiteral("Class BaseCF-476"), tessaro::messageOf(e), QLatin1Char('D'));
            throw;
        }
        // The builder is recreated after the start open, and the start text is cleared so that it
        // is applied only once.
        m_conditionBuilder = CreateConditionBuilder();
        AfterAutoOpen();
        SetStartText(QString());
    }
    // Mode 1 adds with kept values cleared, 3 edits, 5 prints, 7 and 8 add or edit with RunParam
    // as start values, and 11 imports; other modes do nothing more.
    switch (mode) {
    case 1:
        BeginAdd(true);
        break;
    case 3:
        BeginEdit();
        break;
    case 5:
        PrintRecord();
        break;
    case 7:
        AddWithStartValues(RunParam());
        break;
    case 8:
        EditWithStartValues(RunParam());
        break;
    case 11:
        ImportData(StartText());
        break;
    default:
        break;
    }
}

void TfrmBase::FormShow()
{
    TfrmVoredir::FormShow();
    // The browse grid gets the program code and SQL type before it loads its link columns.
    if (m_browseGrid) {
        m_browseGrid->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_browseGrid->SqlType = SqlType();
        m_browseGrid->LoadLinkColumns();
    }
    if (m_conditionBuilder)
        m_conditionBuilder->RefreshSavedConditions();
    // A button without text gets a built-in tooltip in the window's language.
    if (QToolButton *b = Button(QStringLiteral("btnColorFilter")))
        b->setToolTip(b->text().isEmpty() ? Text("颜色筛选", "Colour filter") : b->text());
    if (QToolButton *b = Button(QStringLiteral("btnCacl")))
        b->setToolTip(b->text().isEmpty() ? Text("计算器", "Calculator") : b->text());
    setUpColours();
    // The flag is cleared before CloseLater, so the close request is acted on once.
    if (m_closeAfterShow) {
        m_closeAfterShow = false;
        CloseLater();
    }
}

// ---- steps that later windows fill

void TfrmBase::PrintRecord() { }

// In the base window only the browse grid follows links; any other grid is ignored.
void TfrmBase::FollowLink(QAbstractItemView *grid, ClientDataSet *)
{
    if (m_browseGrid && grid == m_browseGrid->Grid())
        m_browseGrid->FollowLink();
}
void TfrmBase::ViewDocument() { }
void TfrmBase::SaveGridViews()
{
    FormSettings::SaveGridViews(*this);
}
void TfrmBase::LoadGridViews()
{
    FormSettings::LoadGridViews(*this);
}
void TfrmBase::ApplyUserLayout()
{
    FormSettings::ApplyLayout(*this);
}
// Created and loaded on the first call; later calls return the same document, which lives as long
// as the window.
TMT_Doc &TfrmBase::LayoutDoc()
{
    if (!m_layoutDoc) {
        m_layoutDoc = std::make_unique<TMT_Doc>();
        FormSettings::LoadLayoutDoc(*this, *m_layoutDoc);
    }
    return *m_layoutDoc;
}
void TfrmBase::AddComboRequiredFields() { }
void TfrmBase::AfterAutoOpen() { }
void TfrmBase::FindInGrid()
{
    // The grid the user is in, else the browse grid.
    TFDBGrid *grid = nullptr;
    // Walks up from the focused widget, so focus on a widget inside a grid still finds that grid.
    for (QWidget *w = QApplication::focusWidget(); w && !grid; w = w->parentWidget())
        grid = qobject_cast<TFDBGrid *>(w);
    if (!grid)
        grid = qobject_cast<TFDBGrid *>(m_gdHead);
    if (grid)
        TklSearchDialog::ExecuteIn(this, grid);
}

void TfrmBase::ExportTable() { }
void TfrmBase::ShowOptions()
{
    FormOptions::Run(*this);
}

QString TfrmBase::AdjustCondition(const QString &condition)
{
    return condition;
}

bool TfrmBase::KeepEditOnCancel()
{
    return false;
}

// Answers only for the master table, the one named by the M11_TABLE server setting, compared
// without case. Any other table, or a missing data module or session, gives nullptr.
Field *TfrmBase::FieldOfTable(const QString &table, const QString &field)
{
    TdmBase *dm = dmBase();
    if (!dm || !Brokers())
        return nullptr;
    if (table.compare(Brokers()->GetServerSetting(QStringLiteral("M11_TABLE")), Qt::CaseInsensitive) != 0)
        return nullptr;
    return dm->cdsMain()->findField(field);
}

void TfrmBase::ToggleAuditColumns()
{
    m_auditVisible = !m_auditVisible;
    if (QAction *manager = Action(QStringLiteral("miManager")))
        manager->setChecked(m_auditVisible);
    if (TdmBase *dm = dmBase())
        dm->ShowAuditColumns(cdsMain(), m_auditVisible);
}

// Required editors of the master's group are painted pale yellow, except choice controls such as
// combo boxes and check boxes. Key editors are painted afterwards in the key colour, so a field
// that is both ends up in the key colour.
void TfrmBase::ColourMarkedFields()
{
    TdmBase *dm = dmBase();
    if (!dm)
        return;
    const QColor requiredColour(255, 255, 175);
    const QColor keyColour(0, 200, 200);
    auto paint = [](QWidget *w, const QColor &colour) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, colour);
        palette.setColor(QPalette::Button, colour);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    };
    auto isChoice = [](QWidget *w) {
        return w->inherits("QComboBox") || w->inherits("QCheckBox") || w->inherits("QRadioButton")
            || w->inherits("QGroupBox") || w->inherits("QButtonGroup");
    };
    const QStringList groups = m_requiredFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        const qsizetype colon = group.indexOf(QLatin1Char(':'));
        // Groups without a colon, or for a dataset other than the master, are skipped.
        if (colon < 0 || group.left(colon).trimmed().compare(cdsMain()->objectName(), Qt::CaseInsensitive) != 0)
            continue;
        const QStringList names = group.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            QWidget *editor = EditorOf(cdsMain()->findField(name.trimmed()));
            if (editor && !isChoice(editor))
                paint(editor, requiredColour);
        }
    }
    const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &key : keys) {
        if (QWidget *editor = EditorOf(cdsMain()->findField(key.trimmed())))
            paint(editor, keyColour);
    }
    if (m_browseGrid) {
        m_browseGrid->KeyFields = dm->KeyFields();
        m_browseGrid->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_browseGrid->SqlType = SqlType();
    }
    if (auto *grid = qobject_cast<TFDBGrid *>(m_gdHead)) {
        grid->FitColumns();
        grid->horizontalHeader()->viewport()->update();
    }
}

// Existing and new groups merge by dataset name without regard to case, and the first spelling of
// a dataset or a field is kept. Example: "cdsMain:A,B" plus "CDSMAIN:b,C;cdsD:X" gives
// "cdsMain:A,B,C;cdsD:X".
void TfrmBase::AddRequiredFields(const QString &groups)
{
    QList<QPair<QString, QStringList>> merged;
    auto merge = [&merged](const QString &text) {
        const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const qsizetype colon = part.indexOf(QLatin1Char(':'));
            // A colon at position 0 means an empty dataset name, so such a part is dropped, as is
            // a part without a colon.
            if (colon <= 0)
                continue;
            const QString dataSet = part.left(colon).trimmed();
            qsizetype at = -1;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                if (merged.at(i).first.compare(dataSet, Qt::CaseInsensitive) == 0)
                    at = i;
            }
            if (at < 0) {
                merged.append({ dataSet, {} });
                at = merged.size() - 1;
            }
            const QStringList names = part.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &raw : names) {
                const QString name = raw.trimmed();
                if (!name.isEmpty() && !merged[at].second.contains(name, Qt::CaseInsensitive))
                    merged[at].second.append(name);
            }
        }
    };
    // Existing groups are merged first, so their order is kept and new datasets are appended after
    // them.
    merge(m_requiredFields);
    merge(groups);
    QStringList out;
    for (const auto &g : std::as_const(merged))
        out.append(g.first + QLatin1Char(':') + g.second.join(QLatin1Char(',')));
    m_requiredFields = out.join(QLatin1Char(';'));
}

// Each hook captures this, so the hooks must not be called after the window is gone. With no
// session, SimpleSql answers nullopt and Alert logs under an empty program code.
TBrowseGrid::Hooks TfrmBase::CommonGridHooks()
{
    TBrowseGrid::Hooks hooks;
    hooks.IsBrowsing = [this] { return m_formState == fsBrowse; };
    hooks.SimpleSql = [this](const QString &sql, const QString &columns) -> std::optional<QList<QStringList>> {
        if (!Brokers())
            return std::nullopt;
        return Brokers()->SimpleSqlTexts(sql, columns);
    };
    hooks.RunProgram = [this](const QString &code, const QString &condition) { RunProgram(code, condition); };
    hooks.Alert = [this](const QString &text) {
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), text, QLatin1Char('D'));
    };
    return hooks;
}
