/*
 * Builds a test server: CandidateServer makes an in-memory provider whose rows have four plain
 * fields plus a nested qryBody dataset, marks FLAG as the version field and registers the provider
 * as "pvdMain" on its own remote data module. bind points a ClientDataSet at that provider with a
 * packet size, and open also opens it. fillLocal instead loads a two-field dataset from an encoded
 * packet without any provider.
 */
#pragma once

#include "data/ClientDataSet.h"
#include "data/MemoryProvider.h"
#include "data/RemoteDataModule.h"

#include <QStringList>

// A candidate-like master with nested interview rows, served by an
// in-memory provider on a remote data module.
struct CandidateServer {
    std::shared_ptr<tessaro::RemoteDataModule> server = std::make_shared<tessaro::RemoteDataModule>();
    std::shared_ptr<tessaro::MemoryProvider> provider;

    static tessaro::FieldDefs masterFields()
    {
        using tessaro::FieldDef;
        using tessaro::FieldType;
        // qryBody carries its three body fields as children; TH001 and TH002 form the key.
        FieldDef body{QStringLiteral("qryBody"), FieldType::DataSet, 0, 0, {}, {}};
        body.children = {{QStringLiteral("TH001"), FieldType::String, 11, FieldDef::Key, {}, {}},
                         {QStringLiteral("TH002"), FieldType::String, 4, FieldDef::Key, {}, {}},
                         {QStringLiteral("TH003"), FieldType::String, 20, 0, {}, {}}};
        return {{QStringLiteral("TA001"), FieldType::String, 11, FieldDef::Key, QStringLiteral("编号"), {}},
                {QStringLiteral("TA002"), FieldType::String, 10, 0, {}, {}},
                {QStringLiteral("TA003"), FieldType::Integer, 0, 0, {}, {}},
                {QStringLiteral("FLAG"), FieldType::Float, 0, 0, {}, {}},
                body};
    }

    // Builds one master row; each body entry becomes a nested row of master key, entry and "note "
    // plus entry, and FLAG starts at 1.
    static tessaro::Row row(const QString &key, const QString &name, int age, const QStringList &body = {})
    {
        tessaro::VariantList nested;
        for (const QString &seq : body)
            nested.append(tessaro::Variant::fromList({key, seq, QStringLiteral("note ") + seq}));
        return {key, name, age, 1, tessaro::Variant::fromList(nested)};
    }

    // Each CandidateServer creates its own module and provider, so tests never share rows.
    explicit CandidateServer(QList<tessaro::Row> rows = {})
    {
        provider = std::make_shared<tessaro::MemoryProvider>(masterFields(), std::move(rows));
        provider->setVersionField(QStringLiteral("FLAG"));
        server->addProvider(QStringLiteral("pvdMain"), provider);
    }

    // Rows "K000".."K<n-1>" named by their number.
    static QList<tessaro::Row> numbered(int n)
    {
        QList<tessaro::Row> rows;
        for (int i = 0; i < n; ++i)
            rows.append(row(QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')), QString::number(i), i));
        return rows;
    }

    void open(tessaro::ClientDataSet &ds, int packet = -1) const
    {
        bind(ds, packet);
        ds.open();
    }

    // Another user changed row `row` meanwhile: its FLAG moved on the server.
    void changeElsewhere(int row, int flag) const
    {
        // Copies the rows, sets the FLAG column (index 3) of the given row, and stores the copy
        // back with setRows.
        QList<tessaro::Row> rows = provider->rows();
        rows[row][3] = flag;
        provider->setRows(rows);
    }

    void bind(tessaro::ClientDataSet &ds, int packet = -1) const
    {
        ds.setAppServer(server);
        ds.setProviderName(QStringLiteral("pvdMain"));
        // packet goes to setPacketRecords; tests pass a row count to split fetching into packets.
        ds.setPacketRecords(packet);
    }
};

// A local dataset of (ID integer, NAME string 10) rows.
inline void fillLocal(tessaro::ClientDataSet &ds, const QList<QPair<int, QString>> &rows)
{
    using namespace tessaro;
    DataPacket p;
    p.fields = {{QStringLiteral("ID"), FieldType::Integer, 0, 0, {}, {}},
                {QStringLiteral("NAME"), FieldType::String, 10, 0, {}, {}}};
    for (const auto &[id, name] : rows)
        p.rows.append({id, name});
    // Encodes the packet and loads it with setData, so the dataset opens from data and needs no
    // provider.
    ds.setData(Packets::encode(p));
}
