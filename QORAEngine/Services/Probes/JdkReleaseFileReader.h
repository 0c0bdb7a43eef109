#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Services/Platform/FileSystemOperating.h"

#include <QHash>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <memory>
#include <optional>

namespace qora {

/// Reads the `release` file of a JDK home (KEY="value" lines). Never fails; thread-safe.
struct JdkReleaseFileReader {
    std::shared_ptr<FileSystemOperating> fs;

    /// The JDK whose home is `home`, when its release file names a Java version; vendor from
    /// IMPLEMENTOR, no architecture.
    std::optional<JDKInfo> read(const QUrl &home) const;

    /// The KEY=value lines of a release file's text: keys and values trimmed of spaces and tabs,
    /// one pair of enclosing double quotes removed; a later line replaces an earlier one.
    static QHash<QString, QString> parseReleaseFile(QStringView text);
};

} // namespace qora
