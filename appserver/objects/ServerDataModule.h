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
// stores the rows of a file (services/CandidateImport.h). Every member but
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
};

} // namespace tessaro::server
