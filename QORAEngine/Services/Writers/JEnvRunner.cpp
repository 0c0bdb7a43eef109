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
    const QString root = plainPath(jenvRoot);
    const QString home = shellSingleQuoted(plainPath(jdkHome));
    const QString majorText = QString::number(major);
    const QStringList script {
        QStringLiteral("set -e"),
        // jEnv's own set-up, whether or not ~/.zshrc has its lines yet: `enable-plugin` exists only
        // as the shell function that `jenv init -` defines.
        QStringLiteral("export PATH=") + shellSingleQuoted(root + QStringLiteral("/bin"))
            + QStringLiteral(":\"$PATH\""),
        QStringLiteral("eval \"$(jenv init -)\""),
        QStringLiteral("jenv enable-plugin export"),
        // Its questions (override an alias?) read no answer.
        QStringLiteral("jenv add ") + home + QStringLiteral(" </dev/null || true"),
        QStringLiteral("jenv rehash"),
        // `jenv add` names a JDK after its `java -version` ("temurin64-21.0.2", "21.0.2", "21.0",
        // and since jEnv 0.5.3 the major "21"); it keeps a name that links elsewhere. The global
        // version is one of the names that link to this home: the major when there is one, else,
        // with an older jEnv or a major taken by another JDK, the longest that starts with a digit.
        QStringLiteral("home=") + home,
        QStringLiteral("root=${JENV_ROOT:-") + shellSingleQuoted(root) + u'}',
        QStringLiteral("name=''"),
        QStringLiteral("for link in \"$root\"/versions/*(N@); do"),
        QStringLiteral("  [[ ${link:A} == \"${home:A}\" ]] || continue"),
        QStringLiteral("  version=${link:t}"),
        QStringLiteral("  if [[ $version == ") + majorText
            + QStringLiteral(" ]]; then name=$version; break; fi"),
        QStringLiteral("  if [[ -z $name || ( $version == [0-9]* && ( $name != [0-9]* || "
                       "${#version} -gt ${#name} ) ) ]]; then name=$version; fi"),
        QStringLiteral("done"),
        QStringLiteral("if [[ -z $name ]]; then print -r -- \"jEnv registered no version for "
                       "$home.\"; exit 1; fi"),
        QStringLiteral("print -r -- \"Running: jenv global $name\""),
        QStringLiteral("jenv global \"$name\""),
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
