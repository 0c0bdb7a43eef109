#pragma once

#include <QString>

namespace qora {

/**
 * The running application's own bundle: the entries of its Info.plist that the system reads. On
 * macOS they come from the main bundle (a program outside a bundle has none, and gets empty
 * texts); elsewhere from the build settings the bundle's Info.plist is made from. Thread-safe.
 */
struct MainBundle {
    /// CFBundleIdentifier.
    static QString identifier();
    /// CFBundleShortVersionString, the version users see.
    static QString shortVersion();
    /// CFBundleVersion, the build number.
    static QString version();
};

} // namespace qora
