/*
 * Reads a UUID from the key-value store, or creates and stores one when the stored text is missing
 * or not canonical.
 */
#include "QORAEngine/Services/Telemetry/SessionID.h"

#include "QORAEngine/Model/ProductConfig.h"

#include <QRegularExpression>

namespace qora {

std::optional<QUuid> SessionID::parse(const QString &text)
{
    // \A and \z anchor the whole text; `$` would also accept a trailing newline.
    static const QRegularExpression canonical(QStringLiteral(
        "\\A[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\z"));
    if (!canonical.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

QUuid SessionID::current() const
{
    const QString key = ProductConfig::current().userDefaultsPrefix + QStringLiteral(".session_id");
    if (const std::optional<QString> stored = store->string(key)) {
        if (const std::optional<QUuid> uuid = parse(*stored))
            return *uuid;
    }
    const QUuid fresh = QUuid::createUuid();
    // Stored without braces, the form parse() accepts, so a later call can read back the same
    // identifier.
    store->set(QVariant(fresh.toString(QUuid::WithoutBraces).toUpper()), key);
    return fresh;
}

} // namespace qora
