#pragma once

#include "import/ImportFile.h"

#include <QDateTime>
#include <QDialog>
#include <QSet>

class QButtonGroup;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class TdmCndI02;
class TKLForm;

// "导入资料": candidates from a workbook or a text file. The first rows show
// as soon as a file is picked, the columns are matched by their captions
// (and may be changed; the matching is kept for the user's next import),
// "检查" reads the whole file and lists every row's problems as the server
// and the window's rules see them, "导入" reads the file again and stores
// the good rows, all or none. Both send the file a batch at a time, so that
// a file of any size costs the memory of a batch and its problems.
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
    struct Counts {
        int added = 0, updated = 0, skipped = 0, refused = 0;
    };
    void buildWindow();
    QPushButton *buildFileRow(QGridLayout *grid);
    void buildTables(QGridLayout *grid);
    void buildProgress(QGridLayout *grid);
    QPushButton *buildButtons(QGridLayout *grid);
    void connectWindow(QPushButton *btnBrowse, QPushButton *btnClose);
    CndImport::ReadOptions readOptions() const;
    CndImport::RowChecker checker() const;
    QString mappingFile() const;
    void showReport();
    void setBusy(bool busy);
    // A text of the window in the interface language.
    QString text(const char *key, const QString &chs) const;
    // Sends the file to the server a batch at a time; `store` writes the
    // rows in one transaction. False after a message in the summary.
    bool sendFile(bool store);
    // One batch: what the check lets through goes to the server, and what
    // the server did with each row is counted and reported.
    void sendBatch(bool store, const QStringList &sent, QList<CndImport::CandidateRow> &good,
        const QList<CndImport::CandidateRow> &refused, Counts &counts, QList<CndImport::Problem> &report);
    // After the last batch: false with a message when nothing was stored.
    bool endSend(bool store, const QString &streamError, const CndImport::ImportOutcome &outcome,
        QList<CndImport::Problem> &report);
    tessaro::Variant callServer(const QString &member, tessaro::VariantList args);
    void clearCheck();

    TdmCndI02 *m_dm;
    TKLForm *m_form = nullptr; // the owner, for its language package
    CndImport::ColumnSet m_columns;
    QString m_path;
    QStringList m_headers;
    // What the check found: the mapping it read with, the file as it was,
    // the rows left out and the stored versions of the rows that update.
    bool m_checked = false;
    bool m_imported = false;
    QStringList m_checkedMapping;
    QDateTime m_checkedModified;
    qint64 m_checkedSize = -1;
    QSet<qint64> m_leaveOut;
    QHash<qint64, double> m_versions;
    Counts m_counts;
    QString m_failure;
    QList<CndImport::Problem> m_report;
    bool m_cancel = false;

    QLineEdit *m_edFile = nullptr;
    QComboBox *m_cboEncoding = nullptr;
    QComboBox *m_cboSheet = nullptr;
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
