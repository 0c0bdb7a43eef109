#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace qora {

/// The user-defaults store: small values under keys. Safe to call from any thread.
class KeyValueStoring {
public:
    virtual ~KeyValueStoring() = default;

    /// The text stored under `key`, or nothing when nothing readable as text is stored there.
    virtual std::optional<QString> string(const QString &key) = 0;
    /// The Boolean stored under `key`; false when absent.
    virtual bool boolean(const QString &key) = 0;
    /// Stores a value (text, Boolean, number); an absent value removes the key.
    virtual void set(const std::optional<QVariant> &value, const QString &key) = 0;
};

} // namespace qora
