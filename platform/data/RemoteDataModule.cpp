/*
 * Registers the four AS_* members as late-bound methods that look up a provider by the first
 * argument, call it, and encode packets and apply results as Variants. Providers are held by
 * shared pointer under lower-case keys, and the spelling used when adding is kept for listing.
 */
#include "data/RemoteDataModule.h"

#include "core/Exception.h"

namespace tessaro {

RemoteDataModule::RemoteDataModule()
{
    using namespace AppServerMembers;
    addMethod(QLatin1String(DataRequest), [this](VariantList &args) {
        requireArgs(QLatin1String(DataRequest), args, 2);
        return requireProvider(args[0]).dataRequest(args[1]);
    });
    addMethod(QLatin1String(GetRecords), [this](VariantList &args) {
        requireArgs(QLatin1String(GetRecords), args, 2);
        // reset is optional: a call with only provider and count resets, so AS_GetRecords(p, 10)
        // reruns the query and answers its first 10 rows.
        const bool reset = args.size() < 3 || args[2].toBool();
        return Packets::encode(requireProvider(args[0]).getRecords(args[1].toInt(), reset));
    });
    addMethod(QLatin1String(ApplyUpdates), [this](VariantList &args) {
        requireArgs(QLatin1String(ApplyUpdates), args, 3);
        Provider &provider = requireProvider(args[0]);
        // The delta is decoded after the provider lookup, so an unknown name is reported before
        // any decoding error.
        const Delta delta = Packets::decodeDelta(args[1]);
        return Packets::encode(provider.applyUpdates(delta, args[2].toInt()));
    });
    addMethod(QLatin1String(GetProviderNames), [this](VariantList &) {
        VariantList names;
        for (const QString &n : providerNames())
            names.append(n);
        return Variant::fromList(names);
    });
}

RemoteDataModule::~RemoteDataModule() = default;

void RemoteDataModule::addProvider(const QString &name, std::shared_ptr<Provider> provider)
{
    // Adding a name that differs only in case replaces the earlier provider and its listed
    // spelling.
    m_providers.insert(name.toLower(), std::move(provider));
    m_names.insert(name.toLower(), name);
}

void RemoteDataModule::removeProvider(const QString &name)
{
    m_providers.remove(name.toLower());
    m_names.remove(name.toLower());
}

Provider *RemoteDataModule::provider(const QString &name) const
{
    return m_providers.value(name.toLower()).get();
}

QStringList RemoteDataModule::providerNames() const
{
    QStringList names = m_names.values();
    // Sorted ignoring case, matching how lookups compare names.
    names.sort(Qt::CaseInsensitive);
    return names;
}

Provider &RemoteDataModule::requireProvider(const Variant &name) const
{
    Provider *p = provider(name.toString());
    if (!p)
        throw EOleError(QStringLiteral("Provider not found: %1").arg(name.toString()));
    return *p;
}

} // namespace tessaro
