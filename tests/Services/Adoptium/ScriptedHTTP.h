/*
 * Answers HTTP calls from handlers that a test installs, so no network is used. Each request is
 * recorded before the handler is looked at, so a call that ends in an exception still shows up in
 * the lists. One mutex guards the handlers and the lists.
 */
#pragma once

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"

#include <QList>

#include <functional>
#include <mutex>

namespace qora::test {

/// An HTTPFetching whose answers come from the test's handlers; every call is recorded. A call
/// without a handler fails as if nothing answered. Thread-safe.
class ScriptedHTTP : public HTTPFetching {
public:
    using DataHandler
        = std::function<std::pair<QByteArray, HTTPResponse>(const HTTPRequest &, std::stop_token)>;
    using DownloadHandler
        = std::function<std::pair<QUrl, HTTPResponse>(const QUrl &, std::stop_token)>;

    // Replaces the earlier handler; a call already under way keeps the copy it took.
    void onData(DataHandler handler)
    {
        std::lock_guard lock(m_mutex);
        m_data = std::move(handler);
    }
    void onDownload(DownloadHandler handler)
    {
        std::lock_guard lock(m_mutex);
        m_download = std::move(handler);
    }
    /// Answers every data request with `body` and `status`.
    void reply(const QByteArray &body, int status = 200)
    {
        onData([body, status](const HTTPRequest &request, std::stop_token) {
            return std::pair { body, HTTPResponse { request.url, status, {} } };
        });
    }

    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop) override
    {
        // Copied under the lock and run after its release: std::mutex is not recursive, so a
        // handler that reads requests() would otherwise deadlock.
        DataHandler handler;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            handler = m_data;
        }
        if (!handler)
            throw URLError(URLError::Kind::notConnectedToInternet, QStringLiteral("no answer"));
        return handler(request, stop);
    }

    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop) override
    {
        DownloadHandler handler;
        {
            std::lock_guard lock(m_mutex);
            m_downloads.append(url);
            // Recorded only. The handler is not told the limit, so a larger body is not cut off
            // here.
            m_downloadLimits.append(maximumSize);
            handler = m_download;
        }
        if (!handler)
            throw URLError(URLError::Kind::notConnectedToInternet, QStringLiteral("no answer"));
        return handler(url, stop);
    }

    QList<HTTPRequest> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    QList<QUrl> downloads() const
    {
        std::lock_guard lock(m_mutex);
        return m_downloads;
    }
    /// The size limit of each download, in order.
    QList<qint64> downloadLimits() const
    {
        std::lock_guard lock(m_mutex);
        return m_downloadLimits;
    }

private:
    mutable std::mutex m_mutex;
    DataHandler m_data;
    DownloadHandler m_download;
    QList<HTTPRequest> m_requests;
    QList<QUrl> m_downloads;
    // Filled together with m_downloads, so the same index in both lists describes the same call.
    QList<qint64> m_downloadLimits;
};

} // namespace qora::test
