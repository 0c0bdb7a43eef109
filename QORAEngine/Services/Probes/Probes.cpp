/*
 * Collects the Java facts of a Mac by running system commands and reading one folder. The
 * gathering call starts four probes on threads of their own, then joins the locator's JDKs with
 * those read from bundles the locator did not report. Each probe turns an exception from its
 * command or folder read into an empty value, so one failure leaves the other facts intact. The
 * script builder and the marker reader work as a pair: the same marker must go to both, or the
 * value cannot be found among the login shell's other output.
 */
#include "QORAEngine/Services/Probes/Probes.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Probes/InfoPlistReader.h"
#include "QORAEngine/Services/Probes/JdkReleaseFileReader.h"
#include "QORAEngine/Services/Probes/ProbeText.h"

#include <QRegularExpression>
#include <QSet>

#include <future>
#include <stop_token>

namespace qora {

namespace {

const QRegularExpression &listingLinePattern()
{
    // Built on first use; C++ makes this initialisation thread-safe, so concurrent calls can share
    // the pattern.
    static const QRegularExpression pattern = [] {
        const QString members = QString::fromUtf16(whiteSpaceClassMembers);
        const QString s = u'[' + members + QStringLiteral("]+");
        const QString nonSpace = QStringLiteral("[^") + members + QStringLiteral("]+");
        return QRegularExpression(u'^' + s + u'(' + nonSpace + u')' + s
            + QStringLiteral(R"re(\(([^)]+)\))re") + s + QStringLiteral(R"re("([^"]*)")re") + s
            + u'-' + s + QStringLiteral(R"re("[^"]*")re") + s + QStringLiteral("(/.+)$"));
    }();
    return pattern;
}

std::optional<QString> whichJava(
    const ShellRunner &shell, std::chrono::milliseconds limit, const std::stop_token &stop)
{
    try {
        const ProcessResult result
            = shell.run(QStringLiteral("/usr/bin/which"), { QStringLiteral("java") }, limit, stop);
        const QString path = result.standardOutput.trimmed();
        if (result.exitCode != 0 || path.isEmpty())
            return std::nullopt;
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

QList<JDKInfo> locatorJDKs(
    const ShellRunner &shell, std::chrono::milliseconds limit, const std::stop_token &stop)
{
    try {
        // The locator prints its listing on standard error.
        const ProcessResult result = shell.run(
            QStringLiteral("/usr/libexec/java_home"), { QStringLiteral("-V") }, limit, stop);
        return Probes::parseJavaHomeListing(result.standardError);
    } catch (...) {
        return {};
    }
}

QStringList jvmDirectoryListing(FileSystemOperating &fs, const std::stop_token &stop)
{
    // The folder read takes no stop token, so a stop can only be honoured before it starts.
    if (stop.stop_requested())
        return {};
    try {
        return fs.contentsOfDirectory(QString::fromUtf16(Probes::jvmDirectory));
    } catch (...) {
        return {};
    }
}

std::optional<QString> loginShellJavaHome(
    const ShellRunner &shell, std::chrono::milliseconds limit, const std::stop_token &stop)
{
    const QString marker = QString::fromUtf16(Probes::javaHomeMarker);
    try {
        const ProcessResult result = shell.run(QStringLiteral("/bin/zsh"),
            loginShellArguments(markedValueScript(marker, QStringLiteral("JAVA_HOME"))), limit,
            stop);
        // The marker decides here, not the exit code: without a marked line there is no value.
        return Probes::markedValue(result.standardOutput, marker);
    } catch (...) {
        return std::nullopt;
    }
}

// The folder names below the system JDK folder that the locator already reported.
QSet<QString> bundlesKnownToLocator(const QList<JDKInfo> &jdks)
{
    const QString prefix = QString::fromUtf16(Probes::jvmDirectory) + u'/';
    QSet<QString> names;
    for (const JDKInfo &jdk : jdks) {
        const QString path = exactPath(jdk.path);
        if (!path.startsWith(prefix))
            continue;
        // The first piece is the bundle: zulu-17.jdk/Contents/Home gives zulu-17.jdk, the form in
        // which the folder listing names it.
        const QStringList pieces = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            names.insert(pieces.first());
    }
    return names;
}

QList<JDKInfo> jdksFromBundles(const std::shared_ptr<FileSystemOperating> &fs,
    const QStringList &entries, const QSet<QString> &known)
{
    const JdkReleaseFileReader releaseReader { fs };
    const InfoPlistReader plistReader { fs };
    const QString folder = QString::fromUtf16(Probes::jvmDirectory) + u'/';
    QList<JDKInfo> found;
    for (const QString &entry : entries) {
        // Without this test a JDK the locator reported would appear twice in the joined list.
        if (known.contains(entry))
            continue;
        const QUrl home = localFileURL(folder + entry + QStringLiteral("/Contents/Home"));
        // Info.plist is consulted only when the release file gives no JDK; an entry for which both
        // fail is left out.
        std::optional<JDKInfo> jdk = releaseReader.read(home);
        if (!jdk)
            jdk = plistReader.read(
                localFileURL(folder + entry + QStringLiteral("/Contents/Info.plist")), home);
        if (jdk)
            found.append(*jdk);
    }
    return found;
}

} // namespace

QStringList loginShellArguments(const QString &script)
{
    // The c makes zsh run the next argument as its command, so the script must stay one separate
    // element.
    return { QStringLiteral("-ilc"), script };
}

// With marker M: and variable JAVA_HOME the script is printf '%s\n' "M:$JAVA_HOME". The marker
// sits inside double quotes, so it must hold nothing that zsh expands there.
QString markedValueScript(const QString &marker, const QString &variable)
{
    // printf prints the value as it is; zsh's echo would expand backslash escapes in it.
    return QStringLiteral("printf '%s\\n' \"") + marker + u'$' + variable + u'"';
}

ProbeBundle Probes::gather(std::stop_token stop) const
{
    const auto limit = commandTimeLimit;
    // The login shell is by far the slowest probe: it starts first.
    auto javaHome
        = std::async(std::launch::async, [&] { return loginShellJavaHome(shell, limit, stop); });
    auto locator = std::async(std::launch::async, [&] { return locatorJDKs(shell, limit, stop); });
    auto which = std::async(std::launch::async, [&] { return whichJava(shell, limit, stop); });
    auto listing = std::async(std::launch::async, [&] { return jvmDirectoryListing(*fs, stop); });

    ProbeBundle bundle;
    bundle.installedJDKs = locator.get();
    bundle.jvmDirContents = listing.get();
    // The bundle readers need only these two, so they run while the other probes may still wait.
    if (!stop.stop_requested())
        bundle.installedJDKs += jdksFromBundles(
            fs, bundle.jvmDirContents, bundlesKnownToLocator(bundle.installedJDKs));
    bundle.whichJava = which.get();
    bundle.javaHomeInActiveShell = javaHome.get();
    return bundle;
}

QList<JDKInfo> Probes::parseJavaHomeListing(const QString &listing)
{
    const QRegularExpression &pattern = listingLinePattern();
    QList<JDKInfo> jdks;
    for (const QString &line : splitIntoLines(listing)) {
        const QRegularExpressionMatch match = pattern.match(line);
        if (!match.hasMatch())
            continue;
        // Groups 3 and 2 change places because JDKInfo takes the quoted text before the bracketed
        // one. The path group runs to the end of the line, hence the trim.
        jdks.append(JDKInfo { match.captured(1), match.captured(3), match.captured(2),
            localFileURL(trimmedOfSpacesAndTabs(match.capturedView(4))) });
    }
    return jdks;
}

std::optional<QString> Probes::markedValue(const QString &output, const QString &marker)
{
    const QStringList lines = splitIntoLines(output);
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        const qsizetype at = line->indexOf(marker);
        if (at < 0)
            continue;
        QString value = trimmedOfSpacesAndTabs(QStringView(*line).mid(at + marker.size()));
        // An empty value in the last marked line settles the answer; earlier marked lines are not
        // consulted.
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace qora
