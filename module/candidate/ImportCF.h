#pragma once

#include "import/ImportFile.h"

#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TdmCndI02;

// "导入资料": candidates from a workbook or a text file. The first rows show
// as soon as a file is picked, the columns are matched by their captions
// (and may be changed; the matching is kept for the user's next import),
// "检查" reads the whole file and lists every row's problems as the server
// and the window's rules see them, "导入" stores the good rows, all or none.
class TfrmImport : public QDialog
{
    Q_OBJECT
public:
    TfrmImport(TdmCndI02 *dm, QWidget *owner);
    ~TfrmImport() override;

    // Shows the first rows and the matching of `path`; false with the
    // reason in the summary when it cannot be read.
    bool OpenFile(const QString &path);
    // Reads and checks the whole file; false when it could not be read.
    bool Check();
    // Stores the checked good rows; true when they were stored.
    bool Import();
    // The rows with problems, with their cells and messages, as a workbook.
    bool SaveReport(const QString &path);

    // The candidate column each file column fills (empty: none).
    QStringList Mapping() const;
    void SetMapping(int fileColumn, const QString &candidateColumn);
    const QList<CndImport::Problem> &Report() const { return m_report; }
    QString Summary() const;

private:
    void buildWindow();
    CndImport::ReadOptions readOptions() const;
    CndImport::RowChecker checker() const;
    QString mappingFile() const;
    void showReport();
    void setBusy(bool busy);
    // The server's answer to the rows; nullopt after a message.
    std::optional<CndImport::ImportOutcome> callServer(bool store);

    TdmCndI02 *m_dm;
    CndImport::ColumnSet m_columns;
    QString m_path;
    QStringList m_headers;
    CndImport::FileRows m_rows;
    std::optional<CndImport::ImportOutcome> m_checked;
    QList<CndImport::Problem> m_report;
    bool m_cancel = false;

    QLineEdit *m_edFile = nullptr;
    QComboBox *m_cboEncoding = nullptr;
    QTableWidget *m_gdPreview = nullptr;
    QTableWidget *m_gdMapping = nullptr;
    QButtonGroup *m_rgExisting = nullptr;
    QTableWidget *m_gdReport = nullptr;
    QLabel *m_lblSummary = nullptr;
    QProgressBar *m_pbProgress = nullptr;
    QPushButton *m_btnCheck = nullptr;
    QPushButton *m_btnImport = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QPushButton *m_btnSaveReport = nullptr;
};
