#pragma once

#include <QString>
#include <QUrl>

namespace qora {

// The plain file-system path of a file URL: the local path without a trailing "/" (the root
// folder stays "/"). Used for folders the engine builds paths below (the home folder, tool roots)
// and for files it writes.
QString plainPath(const QUrl &url);

// A file URL whose local path is `path` character for character, whatever its first characters:
// a path that starts with "//" stays a local path (QUrl::fromLocalFile would read its first
// component as a network host and lower-case it).
QUrl localFileURL(const QString &path);

// The local path of a file URL exactly as it was made, nothing removed. JDK homes are compared
// with JAVA_HOME, stored in remediation ids and shown this way: exactly as they were listed.
QString exactPath(const QUrl &url);

/// `path` without the "/" at its end (the root folder stays "/"). Pure text: nothing is resolved.
QString withoutTrailingSlashes(const QString &path);

} // namespace qora
