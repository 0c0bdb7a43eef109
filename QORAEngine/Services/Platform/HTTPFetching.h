#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <stop_token>
#include <utility>

namespace qora {

using HTTPHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HTTPRequest {
    /// More than any reply that the engine reads into memory needs (release lookups, telemetry
    /// answers are a few kilobytes).
    static constexpr qint64 defaultMaximumBodySize = qint64(4) << 20;

    QUrl url;
    QByteArray method = "GET";
    HTTPHeaders headers;
    QByteArray body;
    /// An idle time-out: the request fails with URLError timedOut once no byte has moved for this
    /// long (connecting included); there is no limit on the total time.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    /// The most of the body, as decoded (after gzip and the like), that `data()` accepts; a longer
    /// reply fails with URLError dataLengthExceedsMaximum as soon as it is longer. Downloads go to
    /// a file and carry a limit of their own.
    qint64 maximumBodySize = defaultMaximumBodySize;
};

struct HTTPResponse {
    QUrl url; // after redirects
    int statusCode = 0;
    HTTPHeaders headers;

    /// The value of the first header of that name (case-insensitive), or empty.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &[key, value] : headers)
            if (key.compare(name, Qt::CaseInsensitive) == 0)
                return value;
        return {};
    }
};

/// Whether `host`, as a URL carries it, names this machine: "localhost", "::1", or an IPv4
/// address of 127.0.0.0/8 written the standard way (four decimal numbers from 0 to 255, none with
/// a leading zero). Anything else is a host name that the system's resolver may send anywhere,
/// "127.097.0.0" for one, which URLs keep as a name.
bool isLoopbackHost(const QString &host);

/// Whether a secret or a package may travel to `url`: HTTPS to any host, plain HTTP only to this
/// machine (isLoopbackHost()).
bool isSecureOrLoopbackURL(const QUrl &url);

/**
 * Blocking HTTP operations, safe to call from any thread. Transport failures throw qora::URLError
 * (time-out, cancellation, no connection, bad URL, bad server response); an HTTP status is data,
 * not a failure. A stop request on `stop` cancels a transfer in flight promptly (URLError
 * cancelled).
 */
class HTTPFetching {
public:
    virtual ~HTTPFetching() = default;

    /// The whole body and the response; a body longer than `request.maximumBodySize` is a
    /// failure.
    virtual std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop = {})
        = 0;
    /// Streams the body into a new temporary file; the caller moves or removes it. A body that
    /// grows past `maximumSize` bytes (as decoded) fails with URLError dataLengthExceedsMaximum
    /// as soon as it does, and its partial file is removed.
    virtual std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop = {})
        = 0;
};

} // namespace qora
