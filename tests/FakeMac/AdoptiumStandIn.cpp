/*
 * Answers HTTP requests for JDK installers from a map of releases, one for each major version.
 * publish() fills the map; the server's handler, reply(), then looks a request up in it and sends
 * either the JSON made by assetsJSON() or the package's bytes. Version numbers come from a fixed
 * table, not from the package, and file names are built from them, so the JSON, packageURL() and
 * the download address agree. One mutex guards the map, since the server's threads read it while a
 * test may publish.
 */
#include "tests/FakeMac/AdoptiumStandIn.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

namespace qora::fakemac {

namespace {

// What the service publishes for a major version: the release's version numbers.
struct ReleaseVersion {
    QString version; // "21.0.2"
    int build = 1;
    QString optional; // "LTS" or empty
};

// The texts here end up in the file name, the release name and the version fields alike, so a
// change shows in all of them.
ReleaseVersion releaseVersion(int major)
{
    switch (major) {
    case 25:
        return { QStringLiteral("25"), 36, QStringLiteral("LTS") };
    case 21:
        return { QStringLiteral("21.0.2"), 13, QStringLiteral("LTS") };
    case 17:
        return { QStringLiteral("17.0.9"), 9, QStringLiteral("LTS") };
    // Any other major is its own version: 22 gives "22", build 1 and no suffix.
    default:
        return { QString::number(major), 1, QString() };
    }
}

// For 21, "aarch64" and "pkg" the result is OpenJDK21U-jdk_aarch64_mac_hotspot_21.0.2_13.pkg.
QString fileName(int major, const QString &architecture, const QString &extension)
{
    const ReleaseVersion release = releaseVersion(major);
    return QStringLiteral("OpenJDK%1U-jdk_%2_mac_hotspot_%3_%4.%5")
        .arg(major)
        .arg(architecture, release.version)
        .arg(release.build)
        .arg(extension);
}

} // namespace

// The handler captures this, so the object must stay where it was built; its mutex already rules
// out copying and moving.
AdoptiumStandIn::AdoptiumStandIn()
    : m_server([this](const test::HTTPServerRequest &request) { return reply(request); })
{
}

// A second call for the same major replaces the first, even for another architecture.
void AdoptiumStandIn::publish(int major, const QByteArray &package, const QString &architecture,
    const std::optional<QString> &publishedChecksum)
{
    // An empty text counts as a given checksum and is published as it is; the true hash is used
    // just when there is no value. It is worked out before the lock is taken, so requests do not
    // wait for it.
    const QString checksum = publishedChecksum.value_or(
        QString::fromLatin1(QCryptographicHash::hash(package, QCryptographicHash::Sha256).toHex()));
    std::lock_guard lock(m_mutex);
    m_releases.insert(major,
        Release { architecture, package, fileName(major, architecture, QStringLiteral("pkg")),
            checksum });
}

// A major that was not published gives an address that ends at /download/, not an error.
QUrl AdoptiumStandIn::packageURL(int major) const
{
    std::lock_guard lock(m_mutex);
    return m_server.url(QStringLiteral("/download/") + m_releases.value(major).fileName);
}

// Empty for a major that was not published.
QString AdoptiumStandIn::checksum(int major) const
{
    std::lock_guard lock(m_mutex);
    return m_releases.value(major).checksum;
}

test::HTTPServerReply AdoptiumStandIn::reply(const test::HTTPServerRequest &request) const
{
    static const QRegularExpression assets(QStringLiteral("^/v3/assets/latest/([0-9]+)/hotspot$"));
    const QString path = QString::fromUtf8(request.path());
    // Skips the path and the question mark after it; for a target without a query, mid starts past
    // the end and gives an empty text.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.path().size() + 1)));

    // Held until the reply is made: assetsJSON() gets a reference into the map and takes no lock
    // itself, as this mutex cannot be locked twice by one thread.
    std::lock_guard lock(m_mutex);
    if (const QRegularExpressionMatch match = assets.match(path); match.hasMatch()) {
        // A number too large for an int becomes 0, which finds nothing unless 0 was published.
        const int major = match.captured(1).toInt();
        const auto release = m_releases.constFind(major);
        // The end check comes first because the later terms read through the iterator.
        const bool matches = release != m_releases.constEnd()
            && query.queryItemValue(QStringLiteral("architecture")) == release->architecture
            && query.queryItemValue(QStringLiteral("image_type")) == QLatin1String("jdk")
            && query.queryItemValue(QStringLiteral("os")) == QLatin1String("mac");
        // A known query form with an unknown major, architecture, image type or system gets the
        // empty list, not the 404 below.
        return test::HTTPServerReply::json(
            matches ? assetsJSON(major, *release) : QByteArray("[]"));
    }
    for (const Release &release : m_releases)
        if (path == QStringLiteral("/download/") + release.fileName) {
            test::HTTPServerReply download;
            download.headers = { { "Content-Type", "application/octet-stream" } };
            download.body = release.package;
            return download;
        }
    test::HTTPServerReply missing;
    missing.status = 404;
    missing.body = "Not Found";
    return missing;
}

// One element of the service's list, with the fields the real reply carries; only the installer
// and the release name are the engine's business.
QByteArray AdoptiumStandIn::assetsJSON(int major, const Release &release) const
{
    const ReleaseVersion version = releaseVersion(major);
    // For 21 this is jdk-21.0.2+13.
    const QString tag = QStringLiteral("jdk-%1+%2").arg(version.version).arg(version.build);
    const QString downloads = m_server.url(QStringLiteral("/download/")).toString();
    const QString archive = fileName(major, release.architecture, QStringLiteral("tar.gz"));

    // The checksum is the published one, which a test may have made wrong on purpose, while the
    // size is the package's real one. Of these links, reply() serves just the package itself; the
    // others get the 404.
    const QJsonObject installer {
        { QStringLiteral("checksum"), release.checksum },
        { QStringLiteral("checksum_link"),
            downloads + release.fileName + QStringLiteral(".sha256.txt") },
        { QStringLiteral("download_count"), 48213 },
        { QStringLiteral("link"), downloads + release.fileName },
        { QStringLiteral("metadata_link"), downloads + release.fileName + QStringLiteral(".json") },
        { QStringLiteral("name"), release.fileName },
        { QStringLiteral("signature_link"), downloads + release.fileName + QStringLiteral(".sig") },
        { QStringLiteral("size"), release.package.size() },
    };
    // The archive is described but not served: its name ends in tar.gz, which matches no published
    // file name.
    const QJsonObject package {
        { QStringLiteral("checksum"), QString(64, u'0') },
        { QStringLiteral("checksum_link"), downloads + archive + QStringLiteral(".sha256.txt") },
        { QStringLiteral("download_count"), 91877 },
        { QStringLiteral("link"), downloads + archive },
        { QStringLiteral("metadata_link"), downloads + archive + QStringLiteral(".json") },
        { QStringLiteral("name"), archive },
        { QStringLiteral("signature_link"), downloads + archive + QStringLiteral(".sig") },
        { QStringLiteral("size"), 206117826 },
    };
    const QJsonObject binary {
        { QStringLiteral("architecture"), release.architecture },
        { QStringLiteral("download_count"), 140090 },
        { QStringLiteral("heap_size"), QStringLiteral("normal") },
        { QStringLiteral("image_type"), QStringLiteral("jdk") },
        { QStringLiteral("installer"), installer },
        { QStringLiteral("jvm_impl"), QStringLiteral("hotspot") },
        { QStringLiteral("os"), QStringLiteral("mac") },
        { QStringLiteral("package"), package },
        { QStringLiteral("project"), QStringLiteral("jdk") },
        { QStringLiteral("scm_ref"), tag + QStringLiteral("_adopt") },
        { QStringLiteral("updated_at"), QStringLiteral("2025-09-17T08:32:11Z") },
    };
    // Padded to three numbers so that indexes 1 and 2 exist below: "25" becomes 25, 0, 0.
    QStringList numbers = version.version.split(u'.');
    while (numbers.size() < 3)
        numbers.append(QStringLiteral("0"));
    // For 21 the openjdk_version becomes 21.0.2+13-LTS and the semver 21.0.2+13.0.LTS; without an
    // optional part both end after the build digits.
    const QString suffix = version.optional.isEmpty() ? QString() : u'-' + version.optional;
    const QJsonObject versionData {
        { QStringLiteral("build"), version.build },
        { QStringLiteral("major"), major },
        { QStringLiteral("minor"), numbers[1].toInt() },
        { QStringLiteral("openjdk_version"),
            QStringLiteral("%1+%2%3").arg(version.version).arg(version.build).arg(suffix) },
        { QStringLiteral("optional"), version.optional },
        { QStringLiteral("security"), numbers[2].toInt() },
        { QStringLiteral("semver"),
            QStringLiteral("%1.%2.%3+%4.0%5")
                .arg(numbers[0], numbers[1], numbers[2])
                .arg(version.build)
                .arg(version.optional.isEmpty() ? QString() : u'.' + version.optional) },
    };
    // The encoded tag must be filled in last: jdk-21.0.2+13 becomes jdk-21.0.2%2B13, and a later
    // arg() would take its %2 for a placeholder.
    const QJsonObject asset {
        { QStringLiteral("binary"), binary },
        { QStringLiteral("release_link"),
            QStringLiteral("https://github.com/adoptium/temurin%1-binaries/releases/tag/%2")
                .arg(major)
                .arg(QString::fromLatin1(QUrl::toPercentEncoding(tag))) },
        { QStringLiteral("release_name"), tag },
        { QStringLiteral("vendor"), QStringLiteral("eclipse") },
        { QStringLiteral("version"), versionData },
    };
    return QJsonDocument(QJsonArray { asset }).toJson(QJsonDocument::Indented);
}

} // namespace qora::fakemac
