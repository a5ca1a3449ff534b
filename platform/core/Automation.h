#pragma once

#include "core/Variant.h"
#include "platform_export.h"

#include <QHash>
#include <functional>
#include <memory>

namespace tessaro {

// A late-bound object: members are called by name, case-insensitively
// ("WhatIs" and "Whatis" are one member). Arguments are passed in a list the
// callee may change; that is how by-reference arguments come back.
class TESSARO_PLATFORM_EXPORT AutomationObject : public std::enable_shared_from_this<AutomationObject>
{
public:
    virtual ~AutomationObject();

    // Calls a method; a property without arguments is read as well.
    // Raises EOleError for an unknown member.
    virtual Variant invoke(const QString &member, VariantList &args) = 0;
    virtual Variant getProperty(const QString &name) = 0;
    virtual void setProperty(const QString &name, const Variant &value) = 0;

    // Convenience for calls whose arguments are passed by value.
    template <typename... Args>
    Variant call(const QString &member, Args &&...args)
    {
        VariantList list{Variant(std::forward<Args>(args))...};
        return invoke(member, list);
    }
};

// An automation object whose members are registered by name.
class TESSARO_PLATFORM_EXPORT DispatchObject : public AutomationObject
{
public:
    using Method = std::function<Variant(VariantList &args)>;
    using Getter = std::function<Variant()>;
    using Setter = std::function<void(const Variant &)>;

    ~DispatchObject() override;

    Variant invoke(const QString &member, VariantList &args) override;
    Variant getProperty(const QString &name) override;
    void setProperty(const QString &name, const Variant &value) override;

    bool hasMember(const QString &name) const;

protected:
    void addMethod(const QString &name, Method method);
    void addProperty(const QString &name, Getter getter, Setter setter = {});

    // Raises EOleError unless args has at least `count` elements.
    static void requireArgs(const QString &member, const VariantList &args, int count);

private:
    [[noreturn]] static void unknownMember(const QString &name);

    struct Property {
        Getter get;
        Setter set;
    };
    QHash<QString, Method> m_methods;       // keys lower-case
    QHash<QString, Property> m_properties;  // keys lower-case
};

using AutomationFactory = std::function<AutomationRef()>;

// Program-id registry, the stand-in for creating automation objects by class
// name. Program ids compare without regard to case.
TESSARO_PLATFORM_EXPORT void RegisterOleFactory(const QString &progId, AutomationFactory factory);
TESSARO_PLATFORM_EXPORT void UnregisterOleFactory(const QString &progId);
TESSARO_PLATFORM_EXPORT bool IsOleFactoryRegistered(const QString &progId);
// Raises EOleError "Invalid class string" for an unknown program id.
TESSARO_PLATFORM_EXPORT AutomationRef CreateOleObject(const QString &progId);

} // namespace tessaro
