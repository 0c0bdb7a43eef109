#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"

#include <QSettings>

#if defined(Q_OS_MACOS)
#include "QORAEngine/Services/Platform/MainBundle.h"
#include "QORAEngine/Services/Platform/UserDefaultsDomain.h"

#include <qora/BuildSettings.h>
#endif

#include <mutex>

namespace qora {

#if defined(Q_OS_MACOS)
namespace {

// The application's own domain, named by its bundle identifier; a program outside the bundle (a
// test on a Mac) uses the identifier the bundle is built with.
UserDefaultsDomain applicationDomain()
{
    const QString identifier = MainBundle::identifier();
    return { identifier.isEmpty() ? QString::fromUtf8(build::bundleIdentifier) : identifier };
}

} // namespace
#endif

struct LiveKeyValueStore::Store {
    std::mutex mutex;
    QString file; // empty: the user's own store
#if defined(Q_OS_MACOS)
    UserDefaultsDomain domain = applicationDomain();
#endif

    // Under the mutex only.
    QVariant value(const QString &key) const;
    // Under the mutex only; an invalid value removes the key.
    void setValue(const QString &key, const QVariant &value) const;

    std::unique_ptr<QSettings> open() const
    {
        if (file.isEmpty())
            return std::make_unique<QSettings>(
                QStringLiteral("Corbelle"), QStringLiteral("Veltrim for Java"));
        return std::make_unique<QSettings>(file, QSettings::IniFormat);
    }
};

namespace {

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// QSettings keeps what it stores in a cache that every thread shares. Texts go in and come out as
// copies of their own, and every object that shares data with the cache dies under the store's
// mutex, so no text's last owner runs on a thread the cache does not know about.
QString ownCopy(const QString &text)
{
    return QString(text.constData(), text.size());
}

QVariant ownCopy(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return ownCopy(value.toString());
    case QMetaType::QStringList: {
        QStringList copies;
        for (const QString &text : value.toStringList())
            copies.append(ownCopy(text));
        return copies;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QByteArray(bytes.constData(), bytes.size());
    }
    default:
        return value;
    }
}

} // namespace

QVariant LiveKeyValueStore::Store::value(const QString &key) const
{
#if defined(Q_OS_MACOS)
    if (file.isEmpty())
        return domain.value(key);
#endif
    return ownCopy(open()->value(ownCopy(key)));
}

void LiveKeyValueStore::Store::setValue(const QString &key, const QVariant &value) const
{
#if defined(Q_OS_MACOS)
    if (file.isEmpty())
        return domain.setValue(key, value);
#endif
    auto settings = open();
    if (value.isValid())
        settings->setValue(ownCopy(key), ownCopy(value));
    else
        settings->remove(ownCopy(key));
    settings->sync();
}

LiveKeyValueStore::LiveKeyValueStore()
    : m_store(std::make_shared<Store>())
{
}

LiveKeyValueStore::LiveKeyValueStore(const QString &settingsFile)
    : m_store(std::make_shared<Store>())
{
    m_store->file = ownCopy(settingsFile);
}

// Like the platform's store: texts, and numbers as their text; anything else is no text.
std::optional<QString> LiveKeyValueStore::string(const QString &key)
{
    std::lock_guard lock(m_store->mutex);
    const QVariant value = m_store->value(key);
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (isNumber(value))
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return std::nullopt;
}

// Like the platform's store: a number other than 0, or a text that starts with Y, y, T, t or a
// digit 1–9 (after blanks and a sign), is true; anything else, and nothing, is false.
bool LiveKeyValueStore::boolean(const QString &key)
{
    std::lock_guard lock(m_store->mutex);
    const QVariant value = m_store->value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (isNumber(value))
        return value.toDouble() != 0;
    if (value.typeId() != QMetaType::QString)
        return false;
    const QString stored = value.toString();
    QStringView text = QStringView(stored).trimmed();
    if (text.startsWith(u'+') || text.startsWith(u'-'))
        text = text.sliced(1);
    while (text.startsWith(u'0'))
        text = text.sliced(1);
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    return first == u'Y' || first == u'y' || first == u'T' || first == u't'
        || (first >= u'1' && first <= u'9');
}

void LiveKeyValueStore::set(const std::optional<QVariant> &value, const QString &key)
{
    std::lock_guard lock(m_store->mutex);
    m_store->setValue(key, value ? *value : QVariant());
}

QStringList moveLegacyDefaults(QSettings &legacy, KeyValueStoring &store, const QString &prefix)
{
    // Only the legacy domain itself: on macOS QSettings would also search the maker's domain and
    // the global one.
    legacy.setFallbacksEnabled(false);
    QStringList moved;
    for (const QString &key : legacy.allKeys()) {
        if (!key.startsWith(prefix + u'.'))
            continue;
        if (!store.string(key)) {
            store.set(legacy.value(key), key);
            if (!store.string(key))
                continue;
            moved.append(key);
        }
        legacy.remove(key);
    }
    legacy.sync();
    return moved;
}

} // namespace qora
