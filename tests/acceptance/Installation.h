#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

// A fresh demo installation as scripts/run makes one: the embedded server's
// demo databases, a copy of the demo client folder and the registry file that
// points at both. The databases are made once per test run and copied for
// each installation.
class Installation
{
public:
    Installation();
    ~Installation();

    QString root() const { return m_dir.path(); }
    QString serverPath() const { return m_dir.path() + QStringLiteral("/demo"); }
    QString clientPath() const { return m_dir.path() + QStringLiteral("/client"); }
    QString registryFile() const { return m_dir.path() + QStringLiteral("/Steward.conf"); }
    QString homePath() const { return m_dir.path() + QStringLiteral("/home"); }

    // Sets a key of the client configuration (StewardC.ini), e.g. the
    // interface code page.
    void setClientSetting(const QString &section, const QString &key, const QString &value);

    // Rows of a query on the company database, each cell as text; NULL is
    // "<null>".
    QList<QStringList> rows(const QString &sql, const QVariantList &values = {}) const;
    QString value(const QString &sql, const QVariantList &values = {}) const;
    // A statement on the company database, for set-up only.
    void exec(const QString &sql, const QVariantList &values = {}) const;

    static QString binDir();
    static QString sourceDir();

private:
    QTemporaryDir m_dir;
    QString m_connection;
};
