#pragma once

#include <QString>
#include <QUrl>

namespace qora {

// The plain file-system path of a file URL: the local path without a trailing "/" (the root
// folder stays "/"). This is the text shown to the user, written into shell profiles and
// compared with JAVA_HOME.
QString plainPath(const QUrl &url);

} // namespace qora
