/*
 * Builds a zsh script that registers a JDK with jEnv and selects its major version, and separately
 * works out which jEnv start-up lines ~/.zshrc lacks. The script neither checks nor writes those
 * lines.
 */
#include "QORAEngine/Services/Writers/JEnvRunner.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/VersionManagerShell.h"

namespace qora {

JEnvRunner::JEnvRunner(QUrl jenvRoot, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs)
    : jenvRoot(std::move(jenvRoot))
    , shell(std::move(shell))
    , fs(std::move(fs))
{
}

AsyncStream<StreamEvent> JEnvRunner::addAndSetGlobal(const QUrl &jdkHome, int major) const
{
    // One command per line, so `set -e` ends the script at the first failure; `|| true` exempts
    // the plugin and add steps. With major 21 the last line reads `jenv global 21`.
    const QStringList script {
        QStringLiteral("set -e"),
        QStringLiteral("jenv enable-plugin export || true"),
        QStringLiteral("jenv add ") + shellSingleQuoted(plainPath(jdkHome))
            + QStringLiteral(" || true"),
        QStringLiteral("jenv rehash"),
        QStringLiteral("jenv global ") + QString::number(major),
    };
    return runInUserZsh(shell, script.join(u'\n'));
}

QStringList JEnvRunner::zshrcActivationLines() const
{
    // A missing or unreadable ~/.zshrc has no active lines, so both lines are then returned.
    const FileAppendWriter zshrc = zshrcWriter(fs);
    const bool hasInit = zshrc.hasActiveLine({ QStringLiteral("jenv init") });
    const bool hasPath = zshrc.hasActiveLine({ QStringLiteral(".jenv/bin") });

    QStringList missing;
    if (!hasPath)
        missing.append(QStringLiteral("export PATH=\"$HOME/.jenv/bin:$PATH\""));
    if (!hasInit)
        missing.append(QStringLiteral("eval \"$(jenv init -)\""));
    return missing;
}

} // namespace qora
