/*
 * Loads a window's layout document from the application server and applies it to the form and to
 * each named data grid. Also saves and loads the user's grid views for every dataset of the
 * window's data module through GridViews. A layout that cannot be read or fetched is written to
 * the alert log with the program code, and a grid view file that cannot be written is shown as
 * message 000075.
 */
#include "settings/FormSettings.h"

#include "controls/FDBGrid.h"
#include "core/ErrorText.h"
#include "core/IniFile.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "forms/BaseCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "session/Brokers.h"
#include "settings/GridViews.h"
#include "settings/LayoutApply.h"
#include "settings/LayoutDoc.h"

#include <QDir>

using tessaro::ClientDataSet;

namespace FormSettings {

namespace {

void alert(TfrmBase &form, const QString &text)
{
    // Without a session the alert carries an empty program code.
    WriteAlert(form.Brokers() ? form.Brokers()->ProgramCode() : QString(), text, QLatin1Char('D'));
}

// A body dataset's views are kept for its first page.
QString sectionOf(const ClientDataSet &dataSet)
{
    // Names containing CDSBODY get "_1", so "cdsBody" is kept under section "cdsBody_1".
    return GridViews::SectionName(dataSet.objectName(), 1);
}

void refreshGrids(TfrmBase &form)
{
    for (TFDBGrid *grid : form.findChildren<TFDBGrid *>()) {
        // Grids without a model are skipped; refreshing makes the others show the widths and order
        // just read.
        if (grid->DataModel())
            grid->DataModel()->refresh();
    }
}

} // namespace

void LoadLayoutDoc(TfrmBase &form, TMT_Doc &doc)
{
    TCodeConverter *converter = form.KlConverter();
    // The language is set first so that both the loaded and the default document follow it;
    // without a converter the client design type decides.
    doc.SetLanguage(DisplayLanguage(converter ? converter->DesignType() : TCodeConverter::dtClient));
    TdmBase *dm = form.dmBase();
    const tessaro::AutomationRef server = dm ? dm->AppServer().objectOrNull() : tessaro::AutomationRef();
    if (!server || !form.Brokers()) {
        doc.LoadDefault();
        return;
    }
    try {
        const tessaro::Variant answer
            = server->call(QStringLiteral("GetFormat"), form.Brokers()->CompanyId(), form.Brokers()->ProgramCode());
        // A null or empty answer is passed as an empty string, and only a non-empty answer that
        // Load rejects raises the alert.
        if (!doc.Load(answer.isNull() || answer.isEmpty() ? QString() : answer.toString())
            && !answer.toString().isEmpty())
            alert(form, QStringLiteral("The layout document cannot be read; the default layout is used."));
    } catch (const std::exception &e) {
        // Any std::exception from the call ends in the default document.
        alert(form, tessaro::messageOf(e));
        doc.LoadDefault();
    }
}

void ApplyLayout(TfrmBase &form)
{
    const TMT_Doc &doc = form.LayoutDoc();
    Layout::ApplyToForm(form, doc);
    for (TFDBGrid *grid : form.findChildren<TFDBGrid *>()) {
        // Grids without an object name are skipped.
        if (!grid->objectName().isEmpty())
            Layout::ApplyToGrid(form, grid, doc);
    }
}

void SaveGridViews(TfrmBase &form)
{
    if (!form.Brokers() || !form.DataModule())
        return;
    const QString folder = GridViews::UserFolder(GridViews::Folder(), form.Brokers()->UserId());
    const QString name = GridViews::FileName(form.Brokers()->ProgramCode());
    if (name.isEmpty())
        return;
    const QString fileName = folder + name;
    tessaro::IniFile file(fileName);
    // Sections are only filled in memory here; nothing reaches the disk until the save below.
    for (ClientDataSet *dataSet : form.DataModule()->DataSets())
        GridViews::Write(file, sectionOf(*dataSet), *dataSet);
    // An empty user folder skips both mkpath and save, and the message then names the shared
    // folder instead of the file.
    if (folder.isEmpty() || !QDir().mkpath(folder) || !file.save(fileName))
        form.Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("000075"),
            { QDir::toNativeSeparators(folder.isEmpty() ? GridViews::Folder() : fileName) });
}

void LoadGridViews(TfrmBase &form)
{
    if (!form.Brokers() || !form.DataModule())
        return;
    const QString fileName
        = GridViews::FileToLoad(GridViews::Folder(), form.Brokers()->UserId(), form.Brokers()->ProgramCode());
    // With neither a user file nor a shared file, the views stay as they are.
    if (fileName.isEmpty())
        return;
    const tessaro::IniFile file(fileName);
    for (ClientDataSet *dataSet : form.DataModule()->DataSets())
        GridViews::Read(file, sectionOf(*dataSet), *dataSet);
    refreshGrids(form);
}

} // namespace FormSettings
