#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <variant>

namespace qora {

/**
 * The value of usage-event data: a string, a signed 64-bit integer, a double, a Boolean, an array,
 * an object or null. Arrays and objects are immutable once built and shared between copies, so a
 * JSONValue is a cheap value that may be copied across threads.
 */
class JSONValue {
public:
    using Array = QList<JSONValue>;
    using Object = QMap<QString, JSONValue>;
    struct Null {
        bool operator==(const Null &) const = default;
    };

    JSONValue() = default;
    JSONValue(std::nullptr_t) { }
    JSONValue(Null) { }
    JSONValue(bool value)
        : m_value(value)
    {
    }
    template <std::integral Integer>
    requires(!std::same_as<Integer, bool> && (std::signed_integral<Integer> || sizeof(Integer) < 8))
        JSONValue(Integer value)
        : m_value(qint64(value))
    {
    }
    JSONValue(double value)
        : m_value(value)
    {
    }
    JSONValue(const QString &value)
        : m_value(value)
    {
    }
    // UTF-8 text; without this a string literal would turn into a Boolean.
    JSONValue(const char *utf8)
        : m_value(QString::fromUtf8(utf8))
    {
    }
    JSONValue(Array value);
    JSONValue(Object value);
    // Null when empty.
    template <class T>
    JSONValue(const std::optional<T> &value)
        : JSONValue(value ? JSONValue(*value) : JSONValue())
    {
    }

    // T is one of QString, qint64, double, bool, Array, Object, Null.
    template <class T> bool is() const { return as<T>() != nullptr; }
    template <class T> const T *as() const
    {
        if constexpr (std::same_as<T, Array> || std::same_as<T, Object>) {
            const auto *box = std::get_if<std::shared_ptr<const T>>(&m_value);
            return box ? box->get() : nullptr;
        } else {
            return std::get_if<T>(&m_value);
        }
    }
    bool isNull() const { return is<Null>(); }

    // Same case and equal payloads; objects compare as key-to-value maps.
    bool operator==(const JSONValue &other) const;

    /**
     * The bare JSON value of this case. Throws qora::Error for a number that JSON cannot hold
     * (infinity, NaN), anywhere inside.
     */
    QJsonValue toJson() const;
    /**
     * Decodes trying null, Boolean, integer, floating-point number, string, array and object in
     * this order; the first that fits wins, so 25 is an integer and 2.5 a double. Throws
     * qora::Error "Unknown JSONValue" when nothing fits.
     */
    static JSONValue fromJson(const QJsonValue &json);

private:
    std::variant<Null, QString, qint64, double, bool, std::shared_ptr<const Array>,
        std::shared_ptr<const Object>>
        m_value;
};

using JSONObject = JSONValue::Object;

} // namespace qora
