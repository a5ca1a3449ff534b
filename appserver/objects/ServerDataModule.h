#pragma once

#include "data/RemoteDataModule.h"

#include <memory>

namespace tessaro::server {

class ConditionProvider;
class ServerSession;
class Storage;
class TableProvider;

// "QSRV01S.Class1", the application server's remote data module: the
// session (Connect, SvrData), the switches and answers of the master
// dataset (WhatIs, SetTopRow, SetIsSeq, GetRecCount, GetBaseLimitedRecs;
// PeekRecCount answers the count without waiting, -1 while it is taken, and
// DropRecCount stops it),
// the layout document (GetFormat), the saved conditions (LoadTable,
// InsertConTable, DeleteConTable, ChangeConName) and the providers
// "pvdMain" (with nested "qryBody"), "pvdConSave" and "pvdColor" (with
// nested "qryBodyColor"). "pvdMainExport" reads the master rows again on a
// cursor of its own (without nested rows), for a client that walks every row
// once and keeps its own master as it is. "ImportCandidates" checks and
// stores the rows of a file (services/CandidateImport.h) in one call,
// "ImportBegin", "ImportRows" and "ImportEnd" in batches. Every member but
// Connect needs a connected session.
class ServerDataModule : public RemoteDataModule
{
public:
    explicit ServerDataModule(std::shared_ptr<Storage> storage);
    ~ServerDataModule() override;

    // Database failures reach the client as a catalogue message; their
    // details go to the server log.
    Variant invoke(const QString &member, VariantList &args) override;

    ServerSession &session() const { return *m_session; }
    // How long an import begun in batches waits for its next call before it
    // is undone.
    void setImportIdleMs(int ms) { m_importIdleMs = ms; }

private:
    void addSessionMembers();
    void addDatasetMembers();
    void addConditionMembers();
    void addImportMembers();
    Variant baseLimitedRecords(const QString &prefix, const QString &condition, int rowCount);

    std::shared_ptr<Storage> m_storage;
    std::shared_ptr<ServerSession> m_session;
    std::shared_ptr<TableProvider> m_main;
    std::shared_ptr<ConditionProvider> m_conditions;
    struct OpenImport;
    std::unique_ptr<OpenImport> m_import;
    int m_importIdleMs = 30'000;
    VariantList m_columns; // of the open import's rows
};

} // namespace tessaro::server
