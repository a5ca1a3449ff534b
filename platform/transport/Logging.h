#pragma once

#include <QLoggingCategory>

// Sessions, logins and refusals; never a password or a ticket.
Q_DECLARE_LOGGING_CATEGORY(lcTransport)
