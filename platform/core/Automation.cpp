/*
 * Implements a name-based dispatch object and a process-wide registry of factories keyed by
 * program id. DispatchObject stores methods and properties under lower-cased names, so every
 * lookup ignores case, and each unresolved call ends in unknownMember, which throws EOleError.
 * CreateOleObject looks up a registered factory under a mutex and runs it, throwing when no
 * factory is registered or the factory returns nothing.
 */
#include "core/Automation.h"

#include "core/Exception.h"

#include <QMutex>

namespace tessaro {

AutomationObject::~AutomationObject() = default;
DispatchObject::~DispatchObject() = default;

void DispatchObject::unknownMember(const QString &name)
{
    throw EOleError(QStringLiteral("Unknown name \"%1\"").arg(name));
}

Variant DispatchObject::invoke(const QString &member, VariantList &args)
{
    // A method wins over a property with the same name. A property is read with no arguments and
    // set with exactly one when it has a setter; anything else is reported as an unknown name.
    const QString key = member.toLower();
    const auto method = m_methods.constFind(key);
    if (method != m_methods.constEnd())
        return (*method)(args);
    const auto property = m_properties.constFind(key);
    if (property != m_properties.constEnd()) {
        if (args.isEmpty())
            return property->get();
        if (args.size() == 1 && property->set) {
            property->set(args.first());
            return {};
        }
    }
    unknownMember(member);
}

Variant DispatchObject::getProperty(const QString &name)
{
    const auto property = m_properties.constFind(name.toLower());
    if (property != m_properties.constEnd())
        return property->get();
    // Reading a name that exists only as a method calls it with no arguments.
    const auto method = m_methods.constFind(name.toLower());
    if (method != m_methods.constEnd()) {
        VariantList none;
        return (*method)(none);
    }
    unknownMember(name);
}

void DispatchObject::setProperty(const QString &name, const Variant &value)
{
    const auto property = m_properties.constFind(name.toLower());
    if (property == m_properties.constEnd() || !property->set)
        unknownMember(name);
    property->set(value);
}

bool DispatchObject::hasMember(const QString &name) const
{
    const QString key = name.toLower();
    return m_methods.contains(key) || m_properties.contains(key);
}

void DispatchObject::addMethod(const QString &name, Method method)
{
    m_methods.insert(name.toLower(), std::move(method));
}

void DispatchObject::addProperty(const QString &name, Getter getter, Setter setter)
{
    m_properties.insert(name.toLower(), Property{std::move(getter), std::move(setter)});
}

void DispatchObject::requireArgs(const QString &member, const VariantList &args, int count)
{
    // Only too few arguments is an error; extra arguments are accepted.
    if (args.size() < count)
        throw EOleError(QStringLiteral("%1: %2 arguments expected, %3 given")
                                .arg(member)
                                .arg(count)
                                .arg(args.size()));
}

namespace {
struct Registry {
    QMutex lock;
    QHash<QString, AutomationFactory> factories;
};
// A function-local static, so the registry exists before the first registration whatever the order
// of static initialisation.
Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

void RegisterOleFactory(const QString &progId, AutomationFactory factory)
{
    QMutexLocker locker(&registry().lock);
    registry().factories.insert(progId.toLower(), std::move(factory));
}

void UnregisterOleFactory(const QString &progId)
{
    QMutexLocker locker(&registry().lock);
    registry().factories.remove(progId.toLower());
}

bool IsOleFactoryRegistered(const QString &progId)
{
    QMutexLocker locker(&registry().lock);
    return registry().factories.contains(progId.toLower());
}

AutomationRef CreateOleObject(const QString &progId)
{
    // The factory is copied out under the lock and called after the lock is released, so a factory
    // that registers or creates other objects does not block on the non-recursive mutex.
    AutomationFactory factory;
    {
        QMutexLocker locker(&registry().lock);
        factory = registry().factories.value(progId.toLower());
    }
    if (!factory)
        throw EOleError(QStringLiteral("Invalid class string: %1").arg(progId));
    AutomationRef object = factory();
    if (!object)
        throw EOleError(QStringLiteral("Cannot create object %1").arg(progId));
    return object;
}

} // namespace tessaro
