#pragma once

#include "import/ImportColumns.h"
#include "import/TableReader.h"

#include <QDate>
#include <QMap>

// A file row made into a candidate's stored values and checked as the
// window checks what a clerk types: required columns, the identity-card
// number with its check character, the passport of a foreign candidate,
// code lists by code or caption, dates in any order or as spreadsheet day
// numbers, money with the currency's digits, text lengths in the data code
// page. The server runs the stored-value checks again before it stores.
namespace CndImport {

struct Settings {
    int dateOrder = 1; // the company's (SYS001)
    QString dateSeparator = QStringLiteral("/"); // SYS002
    int moneyDigits = 2; // of the local currency; -1 unknown
    int codePage = 936; // the data code page
    QString language = QStringLiteral("CHS"); // of the messages
};

struct Problem {
    qint64 row = 0; // the file's row
    QString column; // candidate column, empty for the whole row
    QString message;
};

struct CandidateRow {
    qint64 fileRow = 0;
    QMap<QString, QString> values; // column -> stored text; numbers as decimal text
    QList<Problem> problems;
    bool ok() const { return problems.isEmpty(); }
};

class RowChecker
{
public:
    RowChecker(const ColumnSet &columns, Settings settings);

    const Settings &settings() const { return m_settings; }
    const ColumnSet &columns() const { return m_columns; }

    // The row's cells by the mapping (file column -> candidate column)
    // into stored values; what does not convert becomes a problem.
    CandidateRow convert(const Row &cells, qint64 fileRow, const QStringList &mapping) const;
    // The window's checks on stored values; appends problems.
    void validate(CandidateRow &row) const;

    // One cell in a column's stored form; nullopt with `message` when it
    // does not convert.
    std::optional<QString> storedValue(const ColumnSpec &column, const Cell &cell, QString &message) const;
    // A date text in any usual order as YYYYMMDD; empty when it is none.
    QString dateOf(const QString &text) const;

    // A message in the settings' language; %1... replaced by the arguments.
    QString message(const char *key, const QStringList &args = {}) const;
    QString caption(const QString &column) const { return m_columns.caption(column, m_settings.language); }

private:
    const ColumnSet &m_columns;
    Settings m_settings;
    QStringList m_texts; // the messages in the settings' language, as listed
};

} // namespace CndImport
