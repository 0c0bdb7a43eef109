#pragma once

#include "QORAEngine/Services/Platform/HTTPFetching.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace qora::test {

struct HTTPServerRequest {
    QByteArray method;
    QByteArray target; // path and query, as sent
    HTTPHeaders headers;
    QByteArray body;

    QByteArray path() const
    {
        return target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    }
    QByteArray header(const QByteArray &name) const;
};

struct HTTPServerReply {
    int status = 200;
    HTTPHeaders headers;
    QByteArray body;
    std::chrono::milliseconds delay { 0 }; // before anything is sent
    std::chrono::milliseconds bodyDelay { 0 }; // after the headers, before the body
    bool dropConnection = false; // close the connection without answering
    int bodyChunks = 1; // the body is sent in this many pieces …
    std::chrono::milliseconds chunkInterval {
        0
    }; // … with this pause before each piece after the first
    /// When set, the reply has no length and never ends: after `body`, this piece is sent again
    /// and again until the client goes away or the server stops.
    QByteArray endlessPiece {};

    static HTTPServerReply redirect(const QByteArray &location, int status = 302);
    static HTTPServerReply json(const QByteArray &body, int status = 200);
    /// `json` with the body sent gzip-compressed ("Content-Encoding: gzip").
    static HTTPServerReply gzippedJSON(const QByteArray &body, int status = 200);
    /// `data` as one gzip member (RFC 1952) at the best compression.
    static QByteArray gzip(const QByteArray &data);
    /// A reply that never ends: `piece` again and again.
    static HTTPServerReply endless(const QByteArray &piece);
    /// A JSON reply whose gzip-compressed body never ends: blanks without end, each piece of
    /// about 13 KB on the wire expanding to about 2 MB.
    static HTTPServerReply endlessGzippedJSON();
};

/**
 * A small HTTP/1.1 server on 127.0.0.1 for real-socket tests. Each connection is served on its own
 * thread with one request and `Connection: close`; delays end early when the server stops. Every
 * request is recorded.
 */
class LocalHTTPServer {
public:
    using Handler = std::function<HTTPServerReply(const HTTPServerRequest &)>;

    explicit LocalHTTPServer(Handler handler);
    ~LocalHTTPServer();
    LocalHTTPServer(const LocalHTTPServer &) = delete;
    LocalHTTPServer &operator=(const LocalHTTPServer &) = delete;

    quint16 port() const { return m_port; }
    /// "http://127.0.0.1:<port>" followed by `pathAndQuery`.
    QUrl url(const QString &pathAndQuery = QStringLiteral("/")) const;
    QList<HTTPServerRequest> requests() const;
    void setHandler(Handler handler);
    void stop();

private:
    void acceptLoop();
    void serve(int client);
    bool pause(std::chrono::milliseconds duration);
    void sendEndlessly(int client, const QByteArray &piece);

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stopping { false };
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    Handler m_handler;
    QList<HTTPServerRequest> m_requests;
    std::thread m_acceptor;
    std::vector<std::thread> m_workers;
};

} // namespace qora::test
