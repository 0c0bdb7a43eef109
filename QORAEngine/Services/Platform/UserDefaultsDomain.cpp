/*
 * Converts between QVariant and CoreFoundation property-list objects so that preferences can be
 * read and written as Qt values. A read copies the stored object and turns it into a variant; a
 * write goes the other way and then synchronizes the domain. Objects created or copied here sit in
 * an owning holder, while the preferences calls get borrowed pointers that stay valid as long as
 * the holder lives.
 */
#include "QORAEngine/Services/Platform/UserDefaultsDomain.h"

#include <CoreFoundation/CoreFoundation.h>

#include <memory>

namespace qora {

namespace {

// Owns a CoreFoundation object that this code created or copied.
struct ReleaseCF {
    void operator()(CFTypeRef object) const
    {
        if (object)
            CFRelease(object);
    }
};
using CFObject = std::unique_ptr<const void, ReleaseCF>;

CFStringRef asString(const CFObject &object)
{
    return static_cast<CFStringRef>(object.get());
}

QVariant fromPropertyList(CFPropertyListRef value)
{
    // An absent key arrives as null, and CFGetTypeID must not be called on null.
    if (!value)
        return {};
    const CFTypeID type = CFGetTypeID(value);
    if (type == CFStringGetTypeID())
        return QString::fromCFString(static_cast<CFStringRef>(value));
    // Booleans are a kind of their own in CoreFoundation, not numbers.
    if (type == CFBooleanGetTypeID())
        return bool(CFBooleanGetValue(static_cast<CFBooleanRef>(value)));
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value);
        // Asking for the number's kind first keeps a stored 1.5 from being cut to 1 and lets a
        // stored 3 come back as an integer.
        if (CFNumberIsFloatType(number)) {
            double real = 0;
            CFNumberGetValue(number, kCFNumberDoubleType, &real);
            return real;
        }
        long long integer = 0;
        CFNumberGetValue(number, kCFNumberLongLongType, &integer);
        return integer;
    }
    return {};
}

CFObject toPropertyList(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        // The two Boolean constants are shared objects, so a reference is taken here to balance
        // the release the holder does later.
        return CFObject(CFRetain(value.toBool() ? kCFBooleanTrue : kCFBooleanFalse));
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        const long long integer = value.toLongLong();
        return CFObject(CFNumberCreate(kCFAllocatorDefault, kCFNumberLongLongType, &integer));
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double real = value.toDouble();
        return CFObject(CFNumberCreate(kCFAllocatorDefault, kCFNumberDoubleType, &real));
    }
    default:
        // Whatever has no case above is stored as its text and therefore reads back as a text, not
        // as its former type.
        return CFObject(value.toString().toCFString());
    }
}

} // namespace

QVariant UserDefaultsDomain::value(const QString &key) const
{
    const CFObject cfKey(key.toCFString());
    const CFObject domain(name.toCFString());
    const CFObject stored(CFPreferencesCopyAppValue(asString(cfKey), asString(domain)));
    return fromPropertyList(stored.get());
}

void UserDefaultsDomain::setValue(const QString &key, const QVariant &value) const
{
    const CFObject cfKey(key.toCFString());
    const CFObject domain(name.toCFString());
    // An invalid variant leaves the holder empty; the null pointer it then passes on is what makes
    // CFPreferencesSetAppValue remove the key.
    const CFObject stored = value.isValid() ? toPropertyList(value) : CFObject();
    CFPreferencesSetAppValue(asString(cfKey), stored.get(), asString(domain));
    // Setting a value changes only the preferences cache of this process; synchronizing writes it
    // to the store.
    CFPreferencesAppSynchronize(asString(domain));
}

} // namespace qora
