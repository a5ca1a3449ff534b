#pragma once

#include <QList>
#include <QString>
#include <optional>

class TBrokers;
class TdmVoredir;

// The user's saved query conditions of one program, as the application
// server keeps them; the data module's saved-condition dataset mirrors them
// for opening one. No widgets: names and texts are the stored ones (the
// window converts them for the screen).
class TSavedConditionStore
{
public:
    struct Entry {
        QString name;
        QString created; // yyyyMMdd
    };

    TSavedConditionStore(TdmVoredir *dataModule, TBrokers *brokers);

    // A data module with its saved-condition dataset, a session and a server.
    bool Available() const;
    // The conditions read again from the server; raises when it cannot answer.
    QList<Entry> Load();
    // Stores `text` of `page` under `name` (dated today); false when the
    // server refused or could not be reached.
    bool Save(const QString &name, const QString &text, int page, bool replace);
    bool Exists(const QString &name) const;
    // The page and text of a loaded condition; false when there is none of that name.
    bool Find(const QString &name, int &page, QString &text) const;
    // False without a server; raises the server's refusal.
    bool Remove(const QString &name);
    // The server's refusal, empty when renamed (the loaded record follows);
    // none without a server.
    std::optional<QString> Rename(const QString &oldName, const QString &newName);

private:
    bool locate(const QString &name) const;

    TdmVoredir *m_dataModule;
    TBrokers *m_brokers;
};
