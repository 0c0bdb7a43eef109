/*
 * Prepares a simulated Mac before a test and supplies what its scenarios share: an installer wired
 * to the fixture's own services, the places where that installer leaves files, and filters over
 * the events it reports. SetUp() decides first whether a test may run at all, since the rest
 * presumes the fake root. The PrintTo overloads at the end sit in namespace qora because
 * GoogleTest finds them by argument-dependent lookup.
 */
#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "tests/FakeMac/FakeMacRoot.h"

#include <QDir>

namespace qora::fakemac {

void FakeMacScenario::SetUp()
{
    // GTEST_SKIP returns from here, so resetMac() is not reached. The order matters: outside the
    // fake root, resetMac() would rewrite the real machine's folders.
    if (!isAvailable())
        GTEST_SKIP() << "no simulated Mac: " << unavailableReason().toStdString();
    resetMac();
}

AdoptiumAPI FakeMacScenario::adoptiumAPI() const
{
    AdoptiumAPI api(http);
    api.baseURL = adoptium.baseURL();
    return api;
}

PKGInstaller FakeMacScenario::pkgInstaller() const
{
    return PKGInstaller(process, http, fs, adoptiumAPI());
}

QString FakeMacScenario::downloadedPackagePath(int major) const
{
    // Trailing slashes go so that the join below adds exactly one: "/x/Caches/" and "/x/Caches"
    // give the same path. The file itself need not exist.
    QString caches = fs->url(SearchPathDirectory::caches).toLocalFile();
    while (caches.endsWith(u'/'))
        caches.chop(1);
    return caches + u'/' + ProductConfig::current().cacheDirName + u'/'
        + PKGInstaller::packageFileName(major, QString::fromLatin1(build::adoptiumArchitecture));
}

// Returns bare names, not paths. Files and hidden entries match too, so a leftover of either kind
// shows up.
QStringList FakeMacScenario::privateFolders() const
{
    return QDir(temporaryFolder())
        .entryList({ QStringLiteral("vlt-priv-*") }, QDir::AllEntries | QDir::Hidden);
}

// Keeps the order of the rest: fetching, slowResponse, verifying becomes fetching, verifying.
QList<PKGInstaller::Event> withoutSlowResponses(const QList<PKGInstaller::Event> &events)
{
    QList<PKGInstaller::Event> kept;
    for (const PKGInstaller::Event &event : events)
        if (!std::holds_alternative<PKGInstaller::Event::SlowResponse>(event.value))
            kept.append(event);
    return kept;
}

// An alternative added to the event's variant counts as not final until it is listed here; nothing
// fails to compile.
bool isFinal(const PKGInstaller::Event &event)
{
    return std::holds_alternative<PKGInstaller::Event::Completed>(event.value)
        || std::holds_alternative<PKGInstaller::Event::Canceled>(event.value)
        || std::holds_alternative<PKGInstaller::Event::Error>(event.value);
}

// One entry per Output event, its text neither split nor trimmed.
QStringList outputLines(const QList<StreamEvent> &events)
{
    QStringList lines;
    for (const StreamEvent &event : events)
        if (const auto *output = std::get_if<StreamEvent::Output>(&event.value))
            lines.append(output->text);
    return lines;
}

} // namespace qora::fakemac

namespace qora {

// The visitor has no catch-all, so a new alternative needs its own case. An unknown total prints
// as -1: "downloading(512, -1)".
void PrintTo(const PKGInstaller::Event &event, std::ostream *out)
{
    std::visit(Overloaded {
                   [&](const PKGInstaller::Event::Fetching &) { *out << "fetching"; },
                   [&](const PKGInstaller::Event::SlowResponse &) { *out << "slowResponse"; },
                   [&](const PKGInstaller::Event::Downloading &downloading) {
                       *out << "downloading(" << downloading.bytesReceived << ", "
                            << downloading.totalBytes.value_or(-1) << ")";
                   },
                   [&](const PKGInstaller::Event::Verifying &) { *out << "verifying"; },
                   [&](const PKGInstaller::Event::Installing &) { *out << "installing"; },
                   [&](const PKGInstaller::Event::Completed &) { *out << "completed"; },
                   [&](const PKGInstaller::Event::Canceled &) { *out << "canceled"; },
                   [&](const PKGInstaller::Event::Error &error) {
                       *out << "error(" << error.message.toStdString() << ")";
                   },
               },
        event.value);
}

// The source appears as its enumerator's number, and a path that is not a local file URL prints as
// empty.
void PrintTo(const JDKInfo &jdk, std::ostream *out)
{
    *out << "JDK{" << jdk.version.toStdString() << ", \"" << jdk.vendor.toStdString() << "\", \""
         << jdk.architecture.toStdString() << "\", " << jdk.path.toLocalFile().toStdString()
         << ", real " << jdk.resolvedPath.toStdString() << ", source " << int(jdk.source) << "}";
}

} // namespace qora
