/*
 * Collects the Java facts in two stages. Four probes first run at once on threads of their own,
 * and a probe that throws yields an empty value instead. The calling thread then reads the bundle
 * folders the locator did not report, resolves the homes to real folders and adds the version
 * managers' JDKs. That order matters: the bundle step needs the locator's result, and the
 * managers' step recognizes duplicates by the real folders resolved before it.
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

// Matches one JDK line of the locator's listing and captures version, architecture, vendor and
// path, in that order. From `    21.0.5 (arm64) "Vendor" - "Name 21" /a/Home` it takes 21.0.5,
// arm64, Vendor and /a/Home. White space is required at the start, so a heading or a bare path in
// the first column does not match. The pattern is built once, on first use, and that
// initialization is thread-safe.
const QRegularExpression &listingLinePattern()
{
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
        // A failed exit code and an empty answer both count as no java on the path.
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
        // The exit code is not consulted: output without JDK lines simply parses to an empty list.
        return Probes::parseJavaHomeListing(result.standardError);
    } catch (...) {
        return {};
    }
}

QStringList jvmDirectoryListing(FileSystemOperating &fs, const std::stop_token &stop)
{
    // The directory read takes no stop token, so a stop request can only be honoured before it
    // begins.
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
        return Probes::markedValue(result.standardOutput, marker);
    } catch (...) {
        return std::nullopt;
    }
}

// The folder names below the system JDK folder that the locator already reported.
QSet<QString> bundlesKnownToLocator(const QList<JDKInfo> &jdks)
{
    // The closing slash keeps a sibling folder whose name merely begins with the same text from
    // counting as a parent.
    const QString prefix = QString::fromUtf16(Probes::jvmDirectory) + u'/';
    QSet<QString> names;
    for (const JDKInfo &jdk : jdks) {
        const QString path = exactPath(jdk.path);
        if (!path.startsWith(prefix))
            continue;
        // For a home ending in `/temurin-21.jdk/Contents/Home` the first piece is
        // `temurin-21.jdk`, the same form as the directory entries it is compared with later.
        const QStringList pieces = path.mid(prefix.size()).split(u'/', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            names.insert(pieces.first());
    }
    return names;
}

std::optional<QString> realFolder(FileSystemOperating &fs, const QString &path)
{
    try {
        return fs.resolvedPath(path);
    } catch (...) {
        return std::nullopt;
    }
}

// The real folder of a JDK home, or the empty text when it cannot be resolved.
QString resolvedHome(FileSystemOperating &fs, const QUrl &home)
{
    return realFolder(fs, exactPath(home)).value_or(QString());
}

// The JDKs a version manager keeps in `folder`, one per version folder, in name order with the
// real folders before the links (mise's "temurin-21" → "temurin-21.0.5" and SDKMAN's local
// versions are links): a link to a JDK found before adds nothing. SDKMAN's "current" is only the
// default's name. A version folder is the JDK's home (SDKMAN, mise, asdf move the bundle's
// Contents/Home up) or holds the bundle's Contents/Home.
QList<JDKInfo> managedJDKs(const std::shared_ptr<FileSystemOperating> &fs, const QString &folder,
    JDKSource source, QSet<QString> &seen)
{
    QStringList entries;
    try {
        entries = fs->contentsOfDirectory(folder);
    } catch (...) {
        return {};
    }
    entries.sort();
    // The manager's folder may itself be reached through a link. Comparing with its resolved path
    // still classes an entry as a real folder: if the folder resolves to /Volumes/D/java, entry 21
    // is real when it resolves to /Volumes/D/java/21. When the folder cannot be resolved, its
    // given path serves instead.
    const QString resolvedFolder = realFolder(*fs, folder).value_or(folder);
    QStringList folders;
    QStringList links;
    for (const QString &entry : entries) {
        if (entry.startsWith(u'.') || (source == JDKSource::sdkman && entry == u"current"))
            continue;
        // An entry that cannot be resolved is left out, as it can be classed neither as a folder
        // nor as a link.
        const std::optional<QString> real = realFolder(*fs, folder + u'/' + entry);
        if (!real)
            continue;
        (*real == resolvedFolder + u'/' + entry ? folders : links).append(entry);
    }

    const JdkReleaseFileReader reader { fs };
    QList<JDKInfo> found;
    for (const QString &entry : folders + links) {
        const QString versionFolder = folder + u'/' + entry;
        std::optional<JDKInfo> jdk = reader.read(localFileURL(versionFolder));
        if (!jdk)
            jdk = reader.read(localFileURL(versionFolder + QStringLiteral("/Contents/Home")));
        if (!jdk)
            continue;
        jdk->resolvedPath = resolvedHome(*fs, jdk->path);
        jdk->source = source;
        jdk->managerVersion = entry;
        // The real folder identifies a JDK. If it could not be resolved, the home's own path
        // stands in, so that unresolved JDKs do not all share the empty key and hide one another.
        const QString key = jdk->resolvedPath.isEmpty() ? exactPath(jdk->path) : jdk->resolvedPath;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        found.append(*jdk);
    }
    return found;
}

// Every JDK that SDKMAN, mise and asdf hold, after those already listed.
QList<JDKInfo> versionManagerJDKs(
    const std::shared_ptr<FileSystemOperating> &fs, const QList<JDKInfo> &listed)
{
    // Seeded with the real folders of the JDKs already listed, then passed by reference through
    // the managers in turn, so a JDK that two managers reach stays with the one searched first.
    // The listed JDKs must have been resolved before this call.
    QSet<QString> seen;
    for (const JDKInfo &jdk : listed) {
        if (!jdk.resolvedPath.isEmpty())
            seen.insert(jdk.resolvedPath);
    }
    QString home;
    try {
        home = plainPath(fs->homeDirectoryForCurrentUser());
    } catch (...) {
        return {};
    }
    const std::pair<JDKSource, const char16_t *> folders[] = {
        { JDKSource::sdkman, Probes::sdkmanJavaFolder },
        { JDKSource::mise, Probes::miseJavaFolder },
        { JDKSource::asdf, Probes::asdfJavaFolder },
    };
    QList<JDKInfo> found;
    for (const auto &[source, relative] : folders)
        found += managedJDKs(fs, home + u'/' + QString::fromUtf16(relative), source, seen);
    return found;
}

// Reads the bundles the locator left out. The release file is asked first and Info.plist only when
// it yields no JDK; a bundle where both yield nothing is dropped.
QList<JDKInfo> jdksFromBundles(const std::shared_ptr<FileSystemOperating> &fs,
    const QStringList &entries, const QSet<QString> &known)
{
    const JdkReleaseFileReader releaseReader { fs };
    const InfoPlistReader plistReader { fs };
    const QString folder = QString::fromUtf16(Probes::jvmDirectory) + u'/';
    QList<JDKInfo> found;
    for (const QString &entry : entries) {
        if (known.contains(entry))
            continue;
        const QUrl home = localFileURL(folder + entry + QStringLiteral("/Contents/Home"));
        std::optional<JDKInfo> jdk = releaseReader.read(home);
        if (!jdk)
            jdk = plistReader.read(
                localFileURL(folder + entry + QStringLiteral("/Contents/Info.plist")), home);
        if (jdk) {
            jdk->source = JDKSource::jdkFolder;
            found.append(*jdk);
        }
    }
    return found;
}

} // namespace

QStringList loginShellArguments(const QString &script)
{
    return { QStringLiteral("-ilc"), script };
}

// For the marker `M:` and the variable JAVA_HOME the script is `printf '%s\n' "M:$JAVA_HOME"`. The
// double quotes keep a value with spaces in one piece, and an unset variable prints the marker
// alone. Both arguments are inserted as they are, so they must hold nothing that is special to the
// shell.
QString markedValueScript(const QString &marker, const QString &variable)
{
    // printf prints the value as it is; zsh's echo would expand backslash escapes in it.
    return QStringLiteral("printf '%s\\n' \"") + marker + u'$' + variable + u'"';
}

ProbeBundle Probes::gather(std::stop_token stop) const
{
    // The tasks below refer to this local and to `stop`. That holds even on an early exit, because
    // the futures are declared later, are destroyed first, and wait for their tasks when
    // destroyed.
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
    // The readers of the folders need only these two, so they run while the other probes may
    // still wait.
    if (!stop.stop_requested()) {
        bundle.installedJDKs += jdksFromBundles(
            fs, bundle.jvmDirContents, bundlesKnownToLocator(bundle.installedJDKs));
        // Covers the locator's JDKs and the bundles alike, and has to come before the managers'
        // step, which skips JDKs by these resolved paths.
        for (JDKInfo &jdk : bundle.installedJDKs)
            jdk.resolvedPath = resolvedHome(*fs, jdk.path);
    }
    if (!stop.stop_requested())
        bundle.installedJDKs += versionManagerJDKs(fs, bundle.installedJDKs);
    bundle.whichJava = which.get();
    bundle.javaHomeInActiveShell = javaHome.get();
    // Stays empty when JAVA_HOME is unset or names a folder that cannot be resolved, while the
    // value itself is kept as the shell gave it.
    if (bundle.javaHomeInActiveShell && !stop.stop_requested())
        bundle.javaHomeResolvedPath = realFolder(*fs, *bundle.javaHomeInActiveShell);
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
        // The captures are not passed in their order in the line: the vendor, group 3, goes before
        // the architecture, group 2.
        jdks.append(JDKInfo { match.captured(1), match.captured(3), match.captured(2),
            localFileURL(trimmedOfSpacesAndTabs(match.capturedView(4))) });
    }
    return jdks;
}

bool Probes::versionFolderHolds(
    FileSystemOperating &fs, const QString &versionFolder, const QUrl &jdkHome)
{
    // Settled first because two failed resolutions would compare equal below; with a home known, a
    // version folder that cannot be resolved never matches.
    const std::optional<QString> home = realFolder(fs, plainPath(jdkHome));
    if (!home)
        return false;
    return realFolder(fs, versionFolder) == home
        || realFolder(fs, versionFolder + QStringLiteral("/Contents/Home")) == home;
}

std::optional<QString> Probes::markedValue(const QString &output, const QString &marker)
{
    const QStringList lines = splitIntoLines(output);
    // The search runs backwards, and the last line with the marker decides alone: if its value is
    // empty, earlier lines are not tried.
    for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
        // The marker may stand anywhere in the line, since a login file can print text without a
        // line break just before it.
        const qsizetype at = line->indexOf(marker);
        if (at < 0)
            continue;
        QString value = trimmedOfSpacesAndTabs(QStringView(*line).mid(at + marker.size()));
        if (value.isEmpty())
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

} // namespace qora
