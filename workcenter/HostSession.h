#pragma once

#include <QString>

// Who works in this host: filled by the login, read by every service.
struct HostSession {
    QString companyId;
    QString userId;
    QString userName;
    QString databaseName;
    // Catalogue language: "CHS", "CHT" or "ENG".
    QString language = QStringLiteral("CHS");
    // HOST:PORT of the application server; empty means in-process.
    QString server;
    bool loggedIn = false;
};
