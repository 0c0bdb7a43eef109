#pragma once

#include "QORAEngine/Services/Platform/KeyValueStoring.h"

#include <QStringList>

#include <memory>

class QSettings;

namespace qora {

/**
 * The user-defaults store: on macOS the standard user defaults of the application's bundle
 * identifier, elsewhere a QSettings file of the user's. Copies share one store; every operation is
 * serialized by its mutex and uses a QSettings object of its own, which is how QSettings may be
 * used from several threads. Keys already carry the product's prefix and are stored as they are.
 */
class LiveKeyValueStore : public KeyValueStoring {
public:
    /// The user's own store: on macOS the domain named by the main bundle's identifier (the
    /// build's bundle identifier outside a bundle), elsewhere the per-user settings of
    /// organization "Corbelle", application "Veltrim for Java".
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

/**
 * Moves the values whose keys start with `prefix` and a dot out of the settings an earlier build
 * kept them in, into `store`. A key that `store` already holds keeps its value there and leaves
 * `legacy` too; a key that `store` does not take stays in `legacy`. Returns the keys moved.
 */
QStringList moveLegacyDefaults(QSettings &legacy, KeyValueStoring &store, const QString &prefix);

} // namespace qora
