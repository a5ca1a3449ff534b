#include "HostManager.h"

using tessaro::Variant;
using tessaro::VariantList;

HostManager::HostManager()
{
    addProperty(QStringLiteral("DependencyVersion"), [] { return Variant(DependencyVersion); });
    addProperty(QStringLiteral("ProductID"), [] { return Variant(ProductId); });
    addMethod(QStringLiteral("Connect"), [](VariantList &) { return Variant(true); });
}

HostManager::~HostManager() = default;
