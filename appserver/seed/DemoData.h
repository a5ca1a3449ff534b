#pragma once

#include <QSqlDatabase>
#include <QString>

namespace tessaro::server {

// Generates demo candidates with interview rows into a company database
// connection. The same seed always gives the same rows.
class DemoData
{
public:
    DemoData(quint32 seed, const QString &companyId);

    // Inserts `count` candidates; returns the number of interview rows.
    int generate(QSqlDatabase &companyDb, int count);

private:
    quint32 next();
    int below(int n) { return int(next() % quint32(n)); }
    template <typename T, std::size_t N>
    const T &pick(const T (&items)[N]) { return items[below(int(N))]; }

    quint64 m_state;
    QString m_company;
};

} // namespace tessaro::server
