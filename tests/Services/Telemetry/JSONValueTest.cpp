/*
 * Pins down how a JSON value picks its case when it is decoded or built from a C++ literal, how it
 * is written back, and when two values are equal. The two helpers wrap a value in a one-element
 * array on the way in and strip the brackets on the way out, so the tables can list bare JSON
 * text. Numbers get the most attention, because integers and floating-point numbers are separate
 * cases here.
 */
#include "QORAEngine/Services/Telemetry/JSONValue.h"
#include "QORAEngine/Services/Error.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qora {
namespace {

JSONValue decode(const QByteArray &json)
{
    // Wrapped in an array so that bare scalars parse too.
    const QJsonDocument document = QJsonDocument::fromJson("[" + json + "]");
    // A failed check does not stop the helper. It names the text that did not parse, and the
    // undefined element taken next makes fromJson throw.
    EXPECT_TRUE(document.isArray()) << json.constData();
    return JSONValue::fromJson(document.array().at(0));
}

QByteArray encode(const JSONValue &value)
{
    // For 25 the document is "[25]"; dropping the last character and then the first leaves "25".
    return QJsonDocument(QJsonArray { value.toJson() })
        .toJson(QJsonDocument::Compact)
        .chopped(1)
        .mid(1);
}

TEST(JSONValue, decoding_takes_the_first_case_that_fits)
{
    // A number without a fraction that fits 64 bits becomes an integer however it is spelled, so
    // 25.0 and 1e3 give 25 and 1000. One more than the largest qint64 no longer fits and falls
    // through to the floating-point case.
    const struct {
        QByteArray json;
        JSONValue expected;
    } cases[] = {
        { "null", JSONValue() },
        { "true", true },
        { "false", false },
        { "25", 25 },
        { "-7", -7 },
        { "25.0", 25 }, // an integer before a floating-point number
        { "1e3", 1000 },
        { "9223372036854775807", std::numeric_limits<qint64>::max() },
        { "9223372036854775808", 9223372036854775808.0 }, // beyond 64 bits
        { "2.5", 2.5 },
        { "\"25\"", "25" },
        { "[1,\"a\",null]", JSONValue::Array { 1, "a", nullptr } },
        { "{\"n\":{\"m\":[true]}}",
            JSONObject { { "n", JSONObject { { "m", JSONValue::Array { true } } } } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(decode(c.json), c.expected) << c.json.constData();
}

TEST(JSONValue, each_case_is_encoded_as_its_bare_json_value)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; passing through
    // one would print a final 2 instead of 3.
    const struct {
        JSONValue value;
        QByteArray json;
    } cases[] = {
        { JSONValue(), "null" },
        { true, "true" },
        { 25, "25" },
        { qint64(9007199254740993), "9007199254740993" }, // not rounded through a double
        { 2.5, "2.5" },
        { "caf\u00e9 \"q\"", "\"caf\u00e9 \\\"q\\\"\"" },
        { JSONValue::Array { 1, JSONValue::Array {} }, "[1,[]]" },
        { JSONObject { { "a", nullptr } }, "{\"a\":null}" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(encode(c.value), c.json) << c.json.constData();
}

TEST(JSONValue, a_nested_value_survives_encoding_and_decoding)
{
    const JSONValue value = JSONObject {
        { "int", 25 },
        { "double", 2.5 },
        { "bool", true },
        { "null", nullptr },
        { "text", "a\nb" },
        { "list", JSONValue::Array { JSONObject { { "path", "/x" } }, 1, false } },
    };
    // This goes through Qt's JSON values only, without any text in between.
    EXPECT_EQ(JSONValue::fromJson(value.toJson()), value);
}

TEST(JSONValue, equality_needs_the_same_case_and_equal_payloads)
{
    // The case is compared before the payload, so integer 1 differs from 1.0 and from true.
    EXPECT_NE(JSONValue(1), JSONValue(1.0));
    EXPECT_NE(JSONValue(true), JSONValue(1));
    EXPECT_NE(JSONValue(""), JSONValue());
    EXPECT_NE((JSONValue::Array { 1, 2 }), (JSONValue::Array { 2, 1 }));
    EXPECT_NE(JSONValue(JSONValue::Array {}), JSONValue(JSONObject {}));
    EXPECT_NE((JSONObject { { "a", 1 } }), (JSONObject { { "a", 2 } }));
    // The order of keys does not count, whereas the order of array elements above does.
    EXPECT_EQ(JSONValue(JSONObject { { "a", 1 }, { "b", 2 } }),
        JSONValue(JSONObject { { "b", 2 }, { "a", 1 } }));
    EXPECT_EQ(JSONValue(JSONValue::Array { JSONObject { { "x", nullptr } } }),
        JSONValue(JSONValue::Array { JSONObject { { "x", nullptr } } }));
}

TEST(JSONValue, literals_and_optionals_pick_the_expected_case)
{
    // Pointer to bool is a built-in conversion, which C++ prefers to one that builds a QString, so
    // a literal needs handling of its own.
    EXPECT_TRUE(JSONValue("text").is<QString>()); // not the Boolean a pointer converts to
    EXPECT_TRUE(JSONValue(short(3)).is<qint64>());
    EXPECT_TRUE(JSONValue(3u).is<qint64>());
    EXPECT_TRUE(JSONValue(3.0f).is<double>());
    EXPECT_TRUE(JSONValue(std::optional<int>()).isNull());
    EXPECT_EQ(JSONValue(std::optional<QString>(QStringLiteral("x"))), JSONValue("x"));
}

TEST(JSONValue, a_number_json_cannot_hold_fails_to_encode)
{
    // JSON has no notation for either value. Each sits inside an array inside an object, so the
    // error has to come up through both levels.
    const double values[] = { std::numeric_limits<double>::infinity(), std::nan("") };
    for (double value : values)
        EXPECT_THROW(
            JSONValue(JSONObject { { "deep", JSONValue::Array { value } } }).toJson(), Error);
}

TEST(JSONValue, an_undefined_value_is_unknown)
{
    // Catches by hand because the message is checked as well as the type.
    try {
        JSONValue::fromJson(QJsonValue(QJsonValue::Undefined));
        FAIL() << "decoded an undefined value";
    } catch (const Error &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Unknown JSONValue"));
    }
}

} // namespace
} // namespace qora
