/*
 * Keeps settings as variants in a map, behind one mutex that each method holds for its whole body.
 * Values given to set() come back through string() only if they were stored as text, while
 * boolean() converts whatever it finds.
 */
#pragma once

#include "QORAEngine/Services/Platform/KeyValueStoring.h"

#include <QMap>

#include <mutex>

namespace qora::test {

/// An in-memory user-defaults store. Thread-safe.
class FakeKeyValueStore : public KeyValueStoring {
public:
    std::optional<QString> string(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_values.constFind(key);
        // Checked by stored type, because toString() would turn a number such as 5 into "5".
        if (it == m_values.constEnd() || it->typeId() != QMetaType::QString)
            return std::nullopt;
        return it->toString();
    }

    bool boolean(const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        // A missing key gives an invalid QVariant, which converts to false.
        return m_values.value(key).toBool();
    }

    void set(const std::optional<QVariant> &value, const QString &key) override
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_values.insert(key, *value);
        else
            m_values.remove(key);
    }

    bool contains(const QString &key) const
    {
        std::lock_guard lock(m_mutex);
        return m_values.contains(key);
    }

private:
    mutable std::mutex m_mutex;
    QMap<QString, QVariant> m_values;
};

} // namespace qora::test
