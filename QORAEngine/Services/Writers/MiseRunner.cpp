/*
 * Builds one-line zsh scripts that install, link or select a Java version through mise, with the
 * version and path quoted, and hands them to runInUserZsh.
 */
#include "QORAEngine/Services/Writers/MiseRunner.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/VersionManagerShell.h"

namespace qora {

MiseRunner::MiseRunner(
    QUrl miseExecutable, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs)
    : miseExecutable(std::move(miseExecutable))
    , shell(std::move(shell))
    , fs(std::move(fs))
{
}

AsyncStream<StreamEvent> MiseRunner::installAndUse(const QString &version) const
{
    // The shell joins the bare prefix and the quoted text into one word: temurin-21 becomes
    // java@'temurin-21', which mise receives as java@temurin-21.
    const QString quoted = shellSingleQuoted(version);
    return runInUserZsh(shell,
        QStringLiteral("mise install java@") + quoted + QStringLiteral(" && mise use -g java@")
            + quoted);
}

AsyncStream<StreamEvent> MiseRunner::use(const QString &version) const
{
    return runInUserZsh(shell, QStringLiteral("mise use -g java@") + shellSingleQuoted(version));
}

AsyncStream<StreamEvent> MiseRunner::linkAndUse(const QString &version, const QUrl &jdkHome) const
{
    const QString quoted = shellSingleQuoted(version);
    // MISE_OFFLINE=1 stands after the &&, so it is set for `mise use` alone and not for the link
    // before it.
    return runInUserZsh(shell,
        QStringLiteral("mise link java@") + quoted + u' ' + shellSingleQuoted(plainPath(jdkHome))
            + QStringLiteral(" && MISE_OFFLINE=1 mise use -g java@") + quoted);
}

QStringList MiseRunner::zshrcActivationLines() const
{
    // The search text is the bare command, shorter than the line proposed below.
    if (zshrcWriter(fs).hasActiveLine({ QStringLiteral("mise activate") }))
        return {};
    return { QStringLiteral("eval \"$(mise activate zsh)\"") };
}

} // namespace qora
