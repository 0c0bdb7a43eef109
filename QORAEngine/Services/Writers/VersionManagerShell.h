#pragma once

#include "QORAEngine/Services/Process/ShellRunner.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include <memory>

namespace qora {

/// Runs a version-manager script in the user's own zsh, as "/bin/zsh -ilc <script>".
AsyncStream<StreamEvent> runInUserZsh(const ShellRunner &shell, const QString &script);

/// The writer of ~/.zshrc in the home folder of `fs`, where the activation lines live.
FileAppendWriter zshrcWriter(const std::shared_ptr<FileSystemOperating> &fs);

} // namespace qora
