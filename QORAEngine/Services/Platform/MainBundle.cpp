#include "QORAEngine/Services/Platform/MainBundle.h"

#include <qora/BuildSettings.h>

#if defined(Q_OS_MACOS)
#include <CoreFoundation/CoreFoundation.h>
#endif

namespace qora {

#if defined(Q_OS_MACOS)

namespace {

// The text under `key` in the main bundle's information dictionary; empty when the entry is
// missing or no text. CoreFoundation keeps ownership of the bundle and of the value.
QString infoString(CFStringRef key)
{
    CFBundleRef bundle = CFBundleGetMainBundle();
    if (!bundle)
        return {};
    CFTypeRef value = CFBundleGetValueForInfoDictionaryKey(bundle, key);
    if (!value || CFGetTypeID(value) != CFStringGetTypeID())
        return {};
    return QString::fromCFString(static_cast<CFStringRef>(value));
}

} // namespace

QString MainBundle::identifier()
{
    return infoString(CFSTR("CFBundleIdentifier"));
}

QString MainBundle::shortVersion()
{
    return infoString(CFSTR("CFBundleShortVersionString"));
}

QString MainBundle::version()
{
    return infoString(CFSTR("CFBundleVersion"));
}

#else

QString MainBundle::identifier()
{
    return QString::fromUtf8(build::bundleIdentifier);
}

QString MainBundle::shortVersion()
{
    return QString::fromUtf8(build::appVersion);
}

QString MainBundle::version()
{
    return QString::fromUtf8(build::buildNumber);
}

#endif

} // namespace qora
