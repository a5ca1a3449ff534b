#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro::server {

// A user as the system database knows it (ORVMA): name, group, language,
// whether active, and the companies the user may work in (MA006, a comma
// list of company ids). Raises StorageError when the table cannot be read.
struct UserRow {
    QString id, name, group, locale;
    bool active = false;
    QStringList companies;

    static std::optional<UserRow> read(const QSqlDatabase &db, const QString &user);
    // Active and listed for `company`.
    bool mayWorkIn(const QString &company) const;
    // The catalogue column of the user's language: "CHS", "CHT" or "ENG".
    QString language() const;
};

} // namespace tessaro::server
