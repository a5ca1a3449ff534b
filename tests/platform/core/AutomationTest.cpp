/*
 * Tests the dispatch layer through Sample, a DispatchObject with one property and two methods.
 * Member names match regardless of case, and a property can be read and written through
 * getProperty and setProperty or by calling it by name. A method can write back into its argument
 * list, and unknown names, too few arguments and writes to a method raise EOleError. Further tests
 * cover creating objects by program ID from registered factories and holding objects in a Variant.
 */
#include "core/Automation.h"
#include "core/Exception.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {
class Sample : public DispatchObject
{
public:
    Sample()
    {
        addProperty(QStringLiteral("Version"), [this] { return Variant(m_version); },
                    [this](const Variant &v) { m_version = v.toInt(); });
        addMethod(QStringLiteral("WhatIs"), [](VariantList &args) {
            return Variant(QStringLiteral("what:") + args.value(0).toString());
        });
        // Writes its answer into the second argument, as by-reference calls do.
        addMethod(QStringLiteral("Fill"), [](VariantList &args) {
            requireArgs(QStringLiteral("Fill"), args, 2);
            // The list is passed by reference, so this assignment is what the caller sees in args
            // after invoke.
            args[1] = Variant::fromList({args[0], args[0]});
            return Variant(true);
        });
    }
    int m_version = 8000;
};
} // namespace

TEST(Automation, MemberNamesIgnoreCase)
{
    Sample s;
    EXPECT_EQ(s.call(QStringLiteral("WhatIs"), QStringLiteral("SQLTYPE")).toString(), QStringLiteral("what:SQLTYPE"));
    EXPECT_EQ(s.call(QStringLiteral("Whatis"), QStringLiteral("TODAY")).toString(), QStringLiteral("what:TODAY"));
    EXPECT_EQ(s.getProperty(QStringLiteral("VERSION")).toInt(), 8000);
}

TEST(Automation, PropertiesReadAndWrite)
{
    Sample s;
    s.setProperty(QStringLiteral("version"), 8001);
    EXPECT_EQ(s.call(QStringLiteral("Version")).toInt(), 8001);
    VariantList one{7999};
    // Invoking a property with one argument writes it, as the read-back of 7999 shows.
    s.invoke(QStringLiteral("Version"), one);
    EXPECT_EQ(s.getProperty(QStringLiteral("Version")).toInt(), 7999);
}

TEST(Automation, ByReferenceArgumentsComeBack)
{
    Sample s;
    VariantList args{QStringLiteral("x"), Variant()};
    EXPECT_TRUE(s.invoke(QStringLiteral("fill"), args).toBool());
    EXPECT_EQ(args[1], Variant::fromList({QStringLiteral("x"), QStringLiteral("x")}));
}

TEST(Automation, UnknownMembersAndMissingArgumentsRaise)
{
    Sample s;
    EXPECT_THROW(s.call(QStringLiteral("Nope")), EOleError);
    EXPECT_THROW(s.getProperty(QStringLiteral("Nope")), EOleError);
    // A method's name cannot be set as a property.
    EXPECT_THROW(s.setProperty(QStringLiteral("WhatIs"), 1), EOleError);
    // Only one argument is passed, so requireArgs for two raises.
    EXPECT_THROW(s.call(QStringLiteral("Fill"), 1), EOleError);
}

TEST(Automation, CreateOleObjectByProgramId)
{
    RegisterOleFactory(QStringLiteral("Test.Sample"), [] { return std::make_shared<Sample>(); });
    // Program IDs match regardless of case.
    const AutomationRef a = CreateOleObject(QStringLiteral("test.SAMPLE"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->getProperty(QStringLiteral("Version")).toInt(), 8000);
    // Each CreateOleObject runs the factory again and gives a distinct object.
    EXPECT_NE(a, CreateOleObject(QStringLiteral("Test.Sample")));
    UnregisterOleFactory(QStringLiteral("Test.Sample"));
    EXPECT_THROW(CreateOleObject(QStringLiteral("Test.Sample")), EOleError);
}

TEST(Automation, VariantHoldsObjects)
{
    const AutomationRef a = std::make_shared<Sample>();
    const Variant v(a);
    EXPECT_TRUE(v.isObject());
    EXPECT_EQ(v.toObject(), a);
    EXPECT_TRUE(Variant().toObject() == nullptr);
    // A number is not an object; the error is EVariantError, not EOleError.
    EXPECT_THROW(Variant(3).toObject(), EVariantError);
}
