#pragma once

#include "QORAEngine/Services/Platform/HTTPFetching.h"

#include <chrono>
#include <memory>

namespace qora {

/**
 * HTTP over libcurl, blocking in the calling thread; copies share one session. Only http and https
 * addresses are fetched, and redirects are followed only to https, so an address in a server's
 * reply cannot make it read a local file or any other scheme. The time-out of a request is an idle
 * time-out: the transfer fails with URLError timedOut once no byte has moved for that long.
 * A stop request ends a transfer in flight at once with URLError cancelled. Thread-safe.
 */
class LiveHTTPFetcher : public HTTPFetching {
public:
    LiveHTTPFetcher();

    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop = {}) override;
    /// The body goes to a new private file in the temporary folder, removed again on failure.
    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop = {}) override;

    /// The idle time-out of downloads; a download has no limit on its total time.
    std::chrono::milliseconds downloadIdleTimeout = std::chrono::seconds(60);

private:
    struct Session;
    std::shared_ptr<const Session> m_session;
};

} // namespace qora
