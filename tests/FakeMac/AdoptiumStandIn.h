#pragma once

#include "tests/Support/LocalHTTPServer.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <mutex>
#include <optional>

namespace qora::fakemac {

/**
 * The Adoptium release service on 127.0.0.1: answers the latest-asset query of a published major
 * version with a reply shaped like the real service's (one hotspot JDK asset whose installer is
 * the published package, with its SHA-256), and serves that package. Any other major gets
 * an empty list; any other address a 404. Thread-safe.
 */
class AdoptiumStandIn {
public:
    AdoptiumStandIn();

    /// Publishes `package` as the latest macOS installer of `major` for `architecture`, with its
    /// true SHA-256 or, as a release with a broken checksum file would, `publishedChecksum`.
    void publish(int major, const QByteArray &package, const QString &architecture,
        const std::optional<QString> &publishedChecksum = std::nullopt);

    /// The address to give AdoptiumAPI as its base.
    QUrl baseURL() const { return m_server.url(QString()); }
    /// The published installer's address and lower-case SHA-256.
    QUrl packageURL(int major) const;
    QString checksum(int major) const;
    QList<test::HTTPServerRequest> requests() const { return m_server.requests(); }

private:
    struct Release {
        QString architecture;
        QByteArray package;
        QString fileName;
        QString checksum;
    };

    test::HTTPServerReply reply(const test::HTTPServerRequest &request) const;
    QByteArray assetsJSON(int major, const Release &release) const;

    mutable std::mutex m_mutex;
    QMap<int, Release> m_releases;
    test::LocalHTTPServer m_server; // last: its threads use the members above
};

} // namespace qora::fakemac
