/*
 * Converts between JSONValue and Qt's QJsonValue in both directions and compares values by
 * content. Both conversions walk arrays and objects recursively, so an error thrown for a nested
 * element abandons the whole conversion. Arrays and objects sit behind shared pointers to const
 * data, which is why construction and comparison treat them apart from the plain cases.
 */
#include "QORAEngine/Services/Telemetry/JSONValue.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Services/Error.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace qora {

namespace {

const QString errorDomain = QStringLiteral("JSONValue");

} // namespace

// Moves the list into one shared const allocation; later copies of the JSONValue share it instead
// of copying the elements.
JSONValue::JSONValue(Array value)
    : m_value(std::make_shared<const Array>(std::move(value)))
{
}

JSONValue::JSONValue(Object value)
    : m_value(std::make_shared<const Object>(std::move(value)))
{
}

bool JSONValue::operator==(const JSONValue &other) const
{
    // Different cases are never equal, so the integer 1 differs from the double 1.0. The check
    // also guarantees that the as<>() calls on `other` below return non-null pointers.
    if (m_value.index() != other.m_value.index())
        return false;
    // The variant's own comparison would compare the shared pointers by address, so equal arrays
    // built separately would differ; the contents are compared instead.
    if (const Array *array = as<Array>())
        return *array == *other.as<Array>();
    if (const Object *object = as<Object>())
        return *object == *other.as<Object>();
    // Only the plain cases get here. A double follows the usual rule that NaN is not equal to
    // itself.
    return m_value == other.m_value;
}

QJsonValue JSONValue::toJson() const
{
    return std::visit(
        Overloaded {
            [](Null) { return QJsonValue(QJsonValue::Null); },
            [](const QString &text) { return QJsonValue(text); },
            [](qint64 number) { return QJsonValue(number); },
            [](double number) {
                if (!std::isfinite(number))
                    throw Error(errorDomain, 1,
                        QStringLiteral("Unable to encode the number %1 directly in JSON.")
                            .arg(number));
                return QJsonValue(number);
            },
            [](bool flag) { return QJsonValue(flag); },
            [](const std::shared_ptr<const Array> &array) {
                QJsonArray json;
                for (const JSONValue &element : *array)
                    json.append(element.toJson());
                return QJsonValue(json);
            },
            [](const std::shared_ptr<const Object> &object) {
                QJsonObject json;
                for (auto it = object->cbegin(); it != object->cend(); ++it)
                    json.insert(it.key(), it.value().toJson());
                return QJsonValue(json);
            },
        },
        m_value);
}

JSONValue JSONValue::fromJson(const QJsonValue &json)
{
    if (json.isNull())
        return {};
    if (json.isBool())
        return json.toBool();
    if (json.isDouble()) {
        // An integer is any number that a signed 64-bit integer holds exactly (25, 25.0, 1e3);
        // two different fallbacks tell "fits" from "happens to equal the fallback".
        const qint64 integer = json.toInteger(1);
        // For 2.5 the two calls return their fallbacks, 1 and 2, which differ, so it stays a
        // double. For a real 1 both calls return 1, and it becomes an integer.
        if (integer == json.toInteger(2))
            return integer;
        return json.toDouble();
    }
    if (json.isString())
        return json.toString();
    if (json.isArray()) {
        Array array;
        const QJsonArray elements = json.toArray();
        array.reserve(elements.size());
        for (const QJsonValue &element : elements)
            array.append(fromJson(element));
        return array;
    }
    if (json.isObject()) {
        Object object;
        const QJsonObject members = json.toObject();
        for (auto it = members.constBegin(); it != members.constEnd(); ++it)
            object.insert(it.key(), fromJson(it.value()));
        return object;
    }
    // An undefined QJsonValue matches none of the branches above and ends here.
    throw Error(errorDomain, 2, QStringLiteral("Unknown JSONValue"));
}

} // namespace qora
