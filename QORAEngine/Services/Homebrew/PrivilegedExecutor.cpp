/*
 * Builds the two scripts and the environment through which a child process reaches `sudo` with a
 * password dialog. `prepare()` writes both scripts into a new folder and returns environment
 * entries that put this folder first in PATH, so a child that calls `sudo` by name gets the
 * wrapper. The wrapper starts the real `sudo`, which runs the script named in SUDO_ASKPASS and
 * reads the password from its output. The folder must therefore stay until the child has ended.
 */
#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Quoting.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

namespace qora {

namespace {

// A fixed path goes into a script as it stands; anything unusual is quoted so it stays one word.
QString shellWord(const QString &path)
{
    // "/usr/bin/sudo" passes unchanged, while "/opt/my tools/sudo" is quoted because of its space;
    // an empty path does not match either and is quoted.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9/._+-]+$"));
    return plain.match(path).hasMatch() ? path : shellSingleQuoted(path);
}

// The owner's execute bit is needed because both scripts are started by their path.
constexpr int privatePermissions = 0700;

// Private from the moment it exists, complete or not there at all.
void writePrivateScript(FileSystemOperating &fs, const QString &text, const QString &path)
{
    fs.writeFile(
        text.toUtf8(), QUrl::fromLocalFile(path), { LinkPolicy::doNotFollow, privatePermissions });
    FileAttributes attributes;
    attributes.posixPermissions = privatePermissions;
    fs.setAttributes(attributes, path);
}

} // namespace

QString PrivilegedExecutor::askpassScript(
    const QString &prompt, const QString &title, const QString &osascriptPath)
{
    const QString program = QStringLiteral("display dialog ") + appleScriptStringLiteral(prompt)
        + QStringLiteral(" default answer \"\" with hidden answer with title ")
        + appleScriptStringLiteral(title) + QStringLiteral(" with icon caution\n")
        + QStringLiteral("return text returned of result");

    // The here-document would end early at a line equal to its delimiter.
    QString delimiter = QStringLiteral("VLT_ASKPASS_END");
    // Whole lines are compared, as the shell does: a prompt with the line "VLT_ASKPASS_END" makes
    // the delimiter "VLT_ASKPASS_END_".
    const QStringList programLines = program.split(u'\n');
    while (programLines.contains(delimiter))
        delimiter += u'_';

    // The quotes around the delimiter stop bash from expanding `$` or backticks in the prompt and
    // title.
    return QStringLiteral("#!/bin/bash\n") + shellWord(osascriptPath) + QStringLiteral(" <<'")
        + delimiter + QStringLiteral("'\n") + program + u'\n' + delimiter + u'\n';
}

QString PrivilegedExecutor::sudoWrapperScript(const QString &sudoPath)
{
    // `exec` lets `sudo` take over the shell's process, so its exit status is the wrapper's. The
    // path must not be a bare `sudo`, which PATH would lead back to this wrapper.
    return QStringLiteral("#!/bin/bash\nexec ") + shellWord(sudoPath)
        + QStringLiteral(" -A \"$@\"");
}

PrivilegedExecutor::Environment PrivilegedExecutor::environmentEntries(
    const QString &folder, const QString *applicationPath)
{
    // Null means that no PATH was set and selects the default; an empty PATH that was set is kept
    // as it is.
    const QString path
        = applicationPath ? *applicationPath : QStringLiteral("/usr/bin:/bin:/usr/sbin:/sbin");
    // The file name here must match the one that `prepare()` writes.
    return {
        { QStringLiteral("PATH"), folder + u':' + path },
        { QStringLiteral("SUDO_ASKPASS"), folder + QStringLiteral("/askpass.sh") },
    };
}

PrivilegedExecutor::Environment PrivilegedExecutor::applicationEnvironment()
{
    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    Environment environment;
    for (const QString &key : system.keys())
        environment.insert(key, system.value(key));
    return environment;
}

PrivilegedExecutor::Environment PrivilegedExecutor::applicationEnvironmentWith(
    const Environment &entries)
{
    Environment environment = applicationEnvironment();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        environment.insert(it.key(), it.value());
    return environment;
}

PrivilegedExecutor::Prepared PrivilegedExecutor::prepare(const QString &prompt) const
{
    // A new UUID for each call keeps simultaneous runs in separate folders.
    const QString folder = QDir::cleanPath(temporaryDirectory + QStringLiteral("/vlt-priv-")
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    const QUrl folderURL = QUrl::fromLocalFile(folder);
    // The clean-up owns its share of the file system, so it still works after this executor is
    // gone.
    const std::shared_ptr<FileSystemOperating> fileSystem = fs;
    auto cleanUp = [fileSystem, folderURL] {
        try {
            fileSystem->removeItem(folderURL);
        } catch (...) {
        }
    };

    // Outside the `try`: if this fails, the error goes straight to the caller and no clean-up is
    // attempted.
    fs->createDirectory(folderURL, true);
    try {
        writePrivateScript(*fs,
            askpassScript(prompt, ProductConfig::current().displayName, osascriptPath),
            folder + QStringLiteral("/askpass.sh"));
        writePrivateScript(*fs, sudoWrapperScript(sudoPath), folder + QStringLiteral("/sudo"));
    } catch (...) {
        // Leave nothing half-made behind in the temporary folder.
        cleanUp();
        throw;
    }

    const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    const QString applicationPath = system.value(QStringLiteral("PATH"));
    // `value()` returns an empty text for an unset variable as well, so only `contains()` can tell
    // the two cases apart.
    const bool hasPath = system.contains(QStringLiteral("PATH"));
    return Prepared { environmentEntries(folder, hasPath ? &applicationPath : nullptr), cleanUp };
}

} // namespace qora
