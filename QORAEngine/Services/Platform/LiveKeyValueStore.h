#pragma once

#include "QORAEngine/Services/Platform/KeyValueStoring.h"

#include <memory>

namespace qora {

/**
 * The user-defaults store over QSettings (the user-defaults domain on macOS). Copies share one
 * store; every operation is serialized by its mutex and uses a QSettings object of its own, which
 * is how QSettings may be used from several threads. Keys already carry the product's prefix.
 */
class LiveKeyValueStore : public KeyValueStoring {
public:
    /// The native per-user store of organization "Corbelle", application "Veltrim for Java".
    LiveKeyValueStore();
    /// A store in the settings file at `settingsFile` (tests).
    explicit LiveKeyValueStore(const QString &settingsFile);

    std::optional<QString> string(const QString &key) override;
    bool boolean(const QString &key) override;
    void set(const std::optional<QVariant> &value, const QString &key) override;

private:
    struct Store;
    std::shared_ptr<Store> m_store;
};

} // namespace qora
