#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QUrl>

#include <memory>
#include <optional>

namespace qora {

/// Reads a JDK bundle's `Contents/Info.plist`, XML or binary, for the bundles whose release file
/// says nothing. Never fails; thread-safe.
struct InfoPlistReader {
    std::shared_ptr<FileSystemOperating> fs;

    /// The JDK at `home` when the property list at `infoPlist` holds JavaVM → JVMVersion with a
    /// Java version in it; no vendor, no architecture. The home need not exist.
    std::optional<JDKInfo> read(const QUrl &infoPlist, const QUrl &home) const;
};

} // namespace qora
