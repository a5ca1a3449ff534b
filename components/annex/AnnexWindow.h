#pragma once

#include "core/Automation.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tessaro::annex {

// The record whose attachments the window shows (Init's six texts).
struct AnnexRecord {
    QString company, user, program, key, keyFields, flag;
};

// The attachment window: the record's key, its files with name, size and
// date, and the commands add (several files at once), open, save a copy,
// remove and close, on buttons, the context menu and keys (Ins, Enter,
// Ctrl+S, Del, Esc). Every failure is shown and leaves the list as stored.
class TfrmAnnex : public QDialog
{
    Q_OBJECT
public:
    TfrmAnnex(AnnexRecord record, AutomationRef counter, QWidget *parent = nullptr);

    // Reads the list from the server; false (after a message) when it cannot.
    bool reload();
    int fileCount() const;
    QString fileName(int row) const;
    qint64 maxFileSize() const { return m_maxFileSize; }

    // The steps behind the commands, without their file dialogs.
    // Adds the files in order; answers how many were stored.
    int addFiles(const QStringList &paths);
    // Writes the file to a folder of its own and opens it there.
    bool openFile(int row);
    bool saveCopy(int row, const QString &path);
    // Asks first when `ask`.
    bool removeFile(int row, bool ask = true);

    // The command handlers (dialogs included).
    void addCommand();
    void openCommand();
    void saveCommand();
    void removeCommand();

private:
    struct Entry {
        int seqNo = 0;
        QString name, date, user;
        qint64 size = 0;
    };

    QString text(const char *key, const char *builtIn) const;
    // A catalogue message's text (E type) with its arguments, else the fallback.
    void showError(const QString &id, const QStringList &args, const QString &fallback);
    void showServerError(const QString &message);
    tessaro::Variant counter(const QString &call, const tessaro::VariantList &args);
    QByteArray content(int row);
    bool saveCopy(int row, const QString &path, const QByteArray &data);
    int currentRow() const;
    void updateCommands();
    void applyTexts();
    void fitMinimum();

    AnnexRecord m_record;
    AutomationRef m_counter;
    QList<Entry> m_entries;
    qint64 m_maxFileSize = 20 * 1024 * 1024;

    QLabel *m_lblKey = nullptr;
    QLabel *m_lblCount = nullptr;
    QTreeWidget *m_lvFiles = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnOpen = nullptr;
    QPushButton *m_btnSave = nullptr;
    QPushButton *m_btnRemove = nullptr;
    QPushButton *m_btnClose = nullptr;
};

} // namespace tessaro::annex
