#pragma once

#include "QORAEngine/Services/Platform/KeyValueStoring.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace qora {

/**
 * The installation's anonymous identifier, kept in the key-value store under
 * "<userDefaultsPrefix>.session_id" so that it lasts across launches. Safe to use from any thread
 * as far as the store is.
 */
struct SessionID {
    std::shared_ptr<KeyValueStoring> store;

    // The stored identifier; a new random one is created and stored when none can be read.
    QUuid current() const;

    // The identifier in canonical 8-4-4-4-12 form, in either case; nothing for any other text
    // (braces, missing dashes, stray characters).
    static std::optional<QUuid> parse(const QString &text);
};

} // namespace qora
