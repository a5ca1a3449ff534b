#pragma once

#include "core/Automation.h"
#include "data/Provider.h"
#include "data_export.h"

#include <QHash>
#include <memory>

namespace tessaro {

// An application-server object that offers named providers through the
// AS_* members of Provider.h. Server objects derive from it and add their
// own members with addMethod; provider names compare case-insensitively.
// An unknown provider name raises EOleError "Provider not found: <name>".
class TESSARO_DATA_EXPORT RemoteDataModule : public DispatchObject
{
public:
    RemoteDataModule();
    ~RemoteDataModule() override;

    void addProvider(const QString &name, std::shared_ptr<Provider> provider);
    void removeProvider(const QString &name);
    Provider *provider(const QString &name) const; // nullptr when missing
    QStringList providerNames() const;

private:
    Provider &requireProvider(const Variant &name) const;

    QHash<QString, std::shared_ptr<Provider>> m_providers; // keys lower-case
    QHash<QString, QString> m_names;                       // lower-case -> as added
};

} // namespace tessaro
