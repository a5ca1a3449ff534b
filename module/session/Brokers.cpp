#include "session/Brokers.h"

TBrokers::TBrokers(QObject *owner)
    : QObject(owner)
{
    setObjectName(QStringLiteral("Brokers"));
}

TBrokers::~TBrokers() = default;
