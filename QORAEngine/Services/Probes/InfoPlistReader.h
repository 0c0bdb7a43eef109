#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace qora {

/// Reads a JDK bundle's `Contents/Info.plist` in any property-list format (XML in UTF-8 or UTF-16,
/// binary, OpenStep), for the bundles whose release file says nothing. Never fails; thread-safe.
struct InfoPlistReader {
    std::shared_ptr<FileSystemOperating> fs;

    /// The JDK at `home` when the property list at `infoPlist` holds JavaVM → JVMVersion with a
    /// Java version in it; no vendor, no architecture. The home need not exist.
    std::optional<JDKInfo> read(const QUrl &infoPlist, const QUrl &home) const;

    /// The text under JavaVM → JVMVersion of a property list's bytes; nothing when the bytes are
    /// no property list, the top level is no dictionary or a key or type is missing.
    static std::optional<QString> jvmVersion(const QByteArray &bytes);
};

} // namespace qora
