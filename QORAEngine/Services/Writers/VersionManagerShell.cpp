#include "QORAEngine/Services/Writers/VersionManagerShell.h"

#include "QORAEngine/Model/FilePath.h"

namespace qora {

AsyncStream<StreamEvent> runInUserZsh(const ShellRunner &shell, const QString &script)
{
    // Interactive as well as login: jEnv's set-up and the activation lines we append live in
    // ~/.zshrc, which a non-interactive zsh never reads, so "-lc" would not find the tools.
    return shell.stream(QStringLiteral("/bin/zsh"), { QStringLiteral("-ilc"), script });
}

FileAppendWriter zshrcWriter(const std::shared_ptr<FileSystemOperating> &fs)
{
    const QString home = plainPath(fs->homeDirectoryForCurrentUser());
    return FileAppendWriter(QUrl::fromLocalFile(home + QStringLiteral("/.zshrc")), fs);
}

} // namespace qora
