#pragma once

#include "providers/DeltaWriter.h"
#include "providers/SqlProvider.h"

namespace tessaro::server {

// The master table of a program with its nested detail rows, as the
// program's settings name them: M11_TABLE and M11_KEY for the master,
// D11_TABLE and D11_KEY for the detail (master key columns first, paired by
// position), SEQ_TYPE_FIELD and SEQ_DATE_FIELD for numbering the last master
// key column when the client asked for it (SetIsSeq). Serves "pvdMain".
class TableProvider : public SqlProvider
{
public:
    TableProvider(std::shared_ptr<ServerSession> session, QString nestedField);

    ApplyResult applyUpdates(const Delta &delta, int maxErrors) override;
    // Raises the refusal a change of the stored record with these master key
    // values would get from the user's base-data limit; nothing when none.
    void requireWithinLimit(const QStringList &keyValues);
    // The tables a save writes, with the numbering and the base-data limit
    // of the session; also what an import stores through.
    DocumentTables documentTables(QSqlDatabase db);

protected:
    LevelSpec masterSpec() override;
    std::optional<DetailSpec> detailSpec() override;

    struct Names {
        QString masterTable, detailTable;
        QStringList masterKeys, detailKeys;
        QString masterDatabase, detailDatabase; // empty: the system database
    };
    Names names() const;
    QString databaseOf(const QString &table) const;
    // "<table as SQL names it> <table>": the alias lets conditions say TABLE.COLUMN.
    QString fromText(const QString &database, const QString &table) const;

private:
    QString m_nestedField;
};

} // namespace tessaro::server
