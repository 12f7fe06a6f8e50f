// Variant conversions, and creating an automation object where that cannot work.

#include "platform/automation.h"
#include "platform/dbusdispatch.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>

using namespace platform;

namespace {

// Chooses the conversion a table row asks for, so that one parameterised test can run toBool,
// toInt and toString alike. A value added here needs its own case in the convert lambda of the
// test, or that lambda falls through to an empty Variant.
enum class Op
{
    ToBool,
    ToInt,
    ToString
};

// One row of the conversion table. A null error marks a row that has to succeed, and only then is
// expected compared; otherwise the message alone is checked and expected stays empty. Building
// rows through ok() and fails() keeps the two forms apart.
struct ConversionCase
{
    // Ends up in the test's name, so it has to be unique in the table and made of letters, digits
    // and underscores, as GoogleTest demands.
    const char *name;
    Variant value;
    Op op;
    Variant expected;  // the converted value, when the conversion works
    const char *error; // the AutomationError's message, when it does not
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ConversionCase. Without it a failure would print the raw bytes of the row.
void PrintTo(const ConversionCase &c, std::ostream *os)
{
    *os << c.name;
}

ConversionCase ok(const char *name, Variant value, Op op, Variant expected)
{
    return {name, std::move(value), op, std::move(expected), nullptr};
}

ConversionCase fails(const char *name, Variant value, Op op, const char *error)
{
    return {name, std::move(value), op, Variant(), error};
}

constexpr int32_t IntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t IntMax = std::numeric_limits<int32_t>::max();

// True becomes -1 as a number. Text may have blanks around it, and " TRUE " passes despite its
// case. An empty Variant converts to false, 0 or no text, while an empty string is a type mismatch
// for bool and int. Twenty nines are still true as a bool but overflow as an int. The last row
// gives its length, 3, because the zero byte would end a plain literal early.
const ConversionCase conversionCases[] = {
    ok("EmptyToBool", Variant(), Op::ToBool, false),
    ok("EmptyToInt", Variant(), Op::ToInt, int32_t(0)),
    ok("EmptyToString", Variant(), Op::ToString, QByteArray()),
    ok("TrueToBool", true, Op::ToBool, true),
    ok("TrueToInt", true, Op::ToInt, int32_t(-1)),
    ok("TrueToString", true, Op::ToString, "True"),
    ok("FalseToBool", false, Op::ToBool, false),
    ok("FalseToInt", false, Op::ToInt, int32_t(0)),
    ok("FalseToString", false, Op::ToString, "False"),
    ok("ZeroToBool", int32_t(0), Op::ToBool, false),
    ok("NegativeToBool", int32_t(-7), Op::ToBool, true),
    ok("IntToInt", int32_t(-7), Op::ToInt, int32_t(-7)),
    ok("IntMinToString", IntMin, Op::ToString, "-2147483648"),
    ok("IntMaxToString", IntMax, Op::ToString, "2147483647"),
    ok("StringTrueToBool", " TRUE ", Op::ToBool, true),
    ok("StringFalseToBool", "False", Op::ToBool, false),
    ok("StringZeroToBool", "0", Op::ToBool, false),
    ok("StringNumberToBool", "-12", Op::ToBool, true),
    ok("StringHugeNumberToBool", "99999999999999999999", Op::ToBool, true),
    fails("StringWordToBool", "yes", Op::ToBool, "Type mismatch"),
    fails("EmptyStringToBool", "", Op::ToBool, "Type mismatch"),
    ok("StringNumberToInt", " -3 ", Op::ToInt, int32_t(-3)),
    ok("StringPlusToInt", "+5", Op::ToInt, int32_t(5)),
    ok("StringIntMaxToInt", "2147483647", Op::ToInt, IntMax),
    ok("StringIntMinToInt", "-2147483648", Op::ToInt, IntMin),
    fails("StringAboveIntMax", "2147483648", Op::ToInt, "Overflow"),
    fails("StringBelowIntMin", "-2147483649", Op::ToInt, "Overflow"),
    fails("StringBeyond64Bits", "99999999999999999999", Op::ToInt, "Overflow"),
    fails("StringWordToInt", "abc", Op::ToInt, "Type mismatch"),
    fails("StringDecimalToInt", "1.5", Op::ToInt, "Type mismatch"),
    fails("StringTrueToInt", "true", Op::ToInt, "Type mismatch"),
    fails("EmptyStringToInt", "", Op::ToInt, "Type mismatch"),
    fails("SignAloneToInt", "-", Op::ToInt, "Type mismatch"),
    ok("StringToString", QByteArray("a\0\xff", 3), Op::ToString, QByteArray("a\0\xff", 3)),
};

class VariantConversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(VariantConversion, ConvertsOrRaises)
{
    const ConversionCase &c = GetParam();
    // The declared return type wraps three different results in a Variant, so the comparison below
    // checks the kind as well as the value: a toInt row expecting int32_t(0) would not match
    // false.
    auto convert = [&]() -> Variant {
        switch (c.op) {
        case Op::ToBool:
            return c.value.toBool();
        case Op::ToInt:
            return c.value.toInt();
        case Op::ToString:
            return c.value.toString();
        }
        return {};
    };
    // An error raised in a row that should succeed is not caught here; it leaves the test body and
    // GoogleTest reports it as a failure.
    if (!c.error) {
        EXPECT_EQ(convert(), c.expected);
        return;
    }
    try {
        convert();
        FAIL() << "no error raised";
    } catch (const AutomationError &e) {
        // The whole text has to match, so an "Overflow" cannot pass where "Type mismatch" is
        // expected.
        EXPECT_EQ(e.message().toStdString(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, VariantConversion, testing::ValuesIn(conversionCases),
                         [](const testing::TestParamInfo<ConversionCase> &paramInfo) {
                             return std::string(paramInfo.param.name);
                         });

TEST(VariantTypes, KeepTheirKind)
{
    EXPECT_EQ(Variant().type(), Variant::Type::Empty);
    EXPECT_EQ(Variant(true).type(), Variant::Type::Bool);
    EXPECT_EQ(Variant(int32_t(1)).type(), Variant::Type::Int);
    // A character pointer converts to bool by a built-in conversion, which C++ prefers to a
    // user-defined one, so this guards against a literal ending up as Bool.
    EXPECT_EQ(Variant("1").type(), Variant::Type::String);
    // Equal texts of different kinds are different values.
    EXPECT_FALSE(Variant(int32_t(1)) == Variant("1"));
    EXPECT_FALSE(Variant(true) == Variant(int32_t(1)));
}

// Runs without any session bus: the address names a socket that cannot exist.
TEST(CreateAutomationObject, FailsWithoutSessionBus)
{
    // Has to come before the first use of the session bus, as QtDBus keeps that connection once it
    // is made. The variable stays set for the rest of the process.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zedora-test/no-bus");
    // QCoreApplication takes argc by reference and goes on using argv, so these locals are
    // declared first and outlive it.
    int argc = 1;
    char program[] = "automation_test";
    char *argv[] = {program, nullptr};
    QCoreApplication app(argc, argv);
    try {
        createAutomationObject(QStringLiteral("Corvane.App"));
        FAIL() << "created an object without a bus";
    } catch (const AutomationError &e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix check.
        EXPECT_EQ(message.rfind("org.freedesktop.DBus.Error.", 0), 0u) << message;
        // With "E: t" the separator is at 1 and the size 4 is above 3; with "E: " the size is 3
        // and the check fails.
        EXPECT_GT(message.size(), message.find(": ") + 2) << message;
    }
}

} // namespace
