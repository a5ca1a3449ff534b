#pragma once

#include "datamodules/BaseCD.h"

#include "data/DataSetTypes.h"

#include <QPair>
#include <memory>

class QWidget;
class TOLEExcel;
class TfrmShowStatus;

// Third data module of the chain, for single-table programs: the new-row
// sequence (stamps, kept values, start values, defaults), the values kept
// from one saved new record for the next, and the reconcile error report.
class TdmSingle : public TdmBase
{
    Q_OBJECT
public:
    explicit TdmSingle(QObject *owner);
    ~TdmSingle() override;

    bool ApplyMaster(tessaro::ClientDataSet *dataSet) override;

    // Fields whose values carry over to the next new record.
    void SetKeepFields(const QString &fields);
    // Every kept value back to one blank.
    void ClearKeptValues();
    const QList<QPair<QString, QString>> &KeptValues() const { return m_kept; }
    // Names in row 0, values in row 1, applied to each new record.
    const tessaro::Variant &StartValues() const { return m_startValues; }
    void SetStartValues(const tessaro::Variant &values) { m_startValues = values; }
    // The form's required-field check before a post; false refuses the post.
    void SetPostCheck(std::function<bool()> check) { m_postCheck = std::move(check); }
    // The window's layout defaults of a new master record.
    void SetLayoutDefaults(std::function<void()> defaults) { m_layoutDefaults = std::move(defaults); }
    // Defaults a descendant adds to a new row (layout combo defaults, user fields).
    virtual void NewRecordDefaults(tessaro::ClientDataSet &dataSet);
    // The window's user-defined column defaults, after those of NewRecordDefaults.
    void SetUserFieldDefaults(std::function<void(tessaro::ClientDataSet &)> f) { m_userFieldDefaults = std::move(f); }

    // ---- export to a spreadsheet
    // Every row of the dataset, fetched as it is written, into a new workbook
    // saved under the user's export folder; false when rows could not be read
    // or the user cancelled.
    bool ExportFormatted(tessaro::ClientDataSet *dataSet, QWidget *window);
    // Further packets until one comes back empty, then the first row. With a
    // progress window, each packet advances it and a cancel stops the fetch.
    void FetchAllRows(tessaro::ClientDataSet *dataSet, TfrmShowStatus *status = nullptr);
    // The caption of a coded value through the window's mapped combo box.
    QString CodedCaption(
        tessaro::ClientDataSet *dataSet, QWidget *window, const QString &displayText, const QString &fieldName) const;
    // That combo box; none: the column's values are written as they are.
    const QObject *CodedControl(tessaro::ClientDataSet *dataSet, QWidget *window, const QString &fieldName) const;
    TOLEExcel *OLEExcel1();
    // Export folder and file of this user and program, created when missing.
    QString ExportFolder() const;
    // The installation's working directory, unless set here (tests).
    void SetExportWorkingDirectory(const QString &folder) { m_exportWorkingDirectory = folder; }
    // Rows a sheet holds below its header; later rows go to a further sheet.
    int SheetRowLimit() const { return m_sheetRowLimit; }
    void SetSheetRowLimit(int rows) { m_sheetRowLimit = rows; }
    // The localised text of this module's section, for the display.
    QString ExportText(const QString &section, const QString &key, const QString &fallback) const;

protected:
    // A new workbook whose first sheet carries the program's name; false,
    // with the message shown, when the spreadsheet cannot be started.
    bool StartWorkbook(TOLEExcel &excel, const QString &program);
    // A cancelled workbook is discarded; otherwise it is saved in the export
    // folder and offered for opening. False, with the message shown, when it
    // was cancelled or could not be saved.
    bool FinishWorkbook(TOLEExcel &excel, const QString &program, bool cancelled);
    // The window the exports' messages stand over: the module's owner.
    QWidget *ExportOwner() const;
    // The fields a grid of this dataset shows, in order.
    static QList<tessaro::Field *> VisibleFields(tessaro::ClientDataSet &dataSet);
    void MainNewRecord(tessaro::ClientDataSet &dataSet) override;
    void MainBeforePost(tessaro::ClientDataSet &dataSet) override;
    virtual void ReconcileError(tessaro::ClientDataSet &dataSet, const tessaro::UpdateError &error,
        tessaro::DeltaKind kind, tessaro::ReconcileAction &action);

private:
    void reopenColors(bool inserting);
    // The master's rows of the current condition on a cursor of their own,
    // with fields shown as the master shows them; nullptr when the server
    // offers no such cursor.
    std::unique_ptr<tessaro::ClientDataSet> openExportReader(tessaro::ClientDataSet &master);

    QList<QPair<QString, QString>> m_kept;
    tessaro::Variant m_startValues;
    std::function<bool()> m_postCheck;
    std::function<void()> m_layoutDefaults;
    std::function<void(tessaro::ClientDataSet &)> m_userFieldDefaults;
    int m_sheetRowLimit = 1048575;
    QString m_exportWorkingDirectory;
};

class TXLSExport;
// One cell through the report filter: the value as text.
void WriteFilterCell(TXLSExport &filter, int cellType, int row, int column, const tessaro::Variant &value);
