#pragma once

#include <QString>
#include <QVariant>

namespace qora {

/**
 * One domain of the standard user-defaults store of macOS, reached through CoreFoundation's
 * preferences for the current user on any host, which is where NSUserDefaults keeps an
 * application's values. Keys are stored exactly as given. macOS only; thread-safe, as the
 * preferences functions are.
 */
struct UserDefaultsDomain {
    QString name;

    /// The value under `key` as a text, Boolean, integer or real; invalid when nothing or a value
    /// of another kind (data, date, list, dictionary) is stored there.
    QVariant value(const QString &key) const;
    /// Stores a Boolean, a number, or anything else as its text; an invalid value removes the
    /// key. Written through to the store before it returns.
    void setValue(const QString &key, const QVariant &value) const;
};

} // namespace qora
