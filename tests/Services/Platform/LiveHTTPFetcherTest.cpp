/*
 * Exercises the live HTTP fetcher over real sockets, against a small local server whose handler
 * scripts the reply of each test. The fixture gives every test its own fetcher and its own
 * temporary folder, so a test can list that folder to see what a download left behind. Calls that
 * should fail go through a helper that turns the thrown URLError into its kind, or are caught by
 * hand where the message matters too. In-memory replies and downloads to a file are often put
 * through the same scenario, since both must refuse, time out, cancel and respect limits alike. A
 * successful download hands its file to the caller, so the tests remove it themselves.
 */
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Error.h"

#include "tests/Support/LocalHTTPServer.h"
#include "tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qora::test {
namespace {

using namespace std::chrono_literals;
using Kind = URLError::Kind;
// A download limit that no test reaches.
constexpr qint64 anySize = qint64(1) << 40;

// A port on 127.0.0.1 where nothing listens.
quint16 closedPort()
{
    // Binding with port 0, left by the zeroed address, makes the kernel pick a free port. The
    // socket never calls listen and is closed before returning, so a later connection to that port
    // is refused at once instead of hanging until a time-out.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address);
    // getsockname reads this as the buffer size and writes back the real length, so it must be set
    // before the call. The port it reports is in network byte order, hence the ntohs below.
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// Runs the call and reports how it failed. A call that returns normally gives nullopt, which never
// equals a Kind, so an unexpected success fails the comparison instead of passing silently.
// Exceptions other than URLError are not caught here and reach the caller.
template <typename Call> std::optional<Kind> failureKind(Call call)
{
    try {
        call();
    } catch (const URLError &error) {
        return error.kind();
    }
    return std::nullopt;
}

// The fixture shares its name with the class under test and hides it inside this namespace, which
// is why the member below has to be written as qora::LiveHTTPFetcher.
class LiveHTTPFetcher : public ::testing::Test {
protected:
    // Downloads land in a temporary folder of the test's own, so that leftovers can be counted.
    void SetUp() override
    {
        // Members are built before SetUp runs, so the temporary folder itself is created under the
        // original TMPDIR, and only what is created from here on lands inside it.
        m_savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_temp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", m_savedTemp); }

    QStringList temporaryFiles() const
    {
        // Hidden files are included, so a leftover whose name starts with a dot is counted as
        // well.
        return QDir(m_temp.path()).entryList(QDir::Files | QDir::Hidden);
    }

    static HTTPRequest get(const QUrl &url, std::chrono::milliseconds timeout = 10s)
    {
        HTTPRequest request;
        request.url = url;
        request.timeout = timeout;
        return request;
    }

    // Built anew for each test, so a setting changed in one test, such as the idle time-out, does
    // not carry over to the next.
    qora::LiveHTTPFetcher fetcher;

private:
    QTemporaryDir m_temp;
    QByteArray m_savedTemp;
};

TEST_F(LiveHTTPFetcher, returns_the_body_status_and_headers_and_treats_an_error_status_as_data)
{
    LocalHTTPServer server([](const HTTPServerRequest &request) {
        HTTPServerReply reply;
        reply.status = request.path() == "/missing" ? 404 : 200;
        reply.headers.append(qMakePair(QByteArray("X-Answer"), QByteArray("forty two")));
        reply.body = request.path() == "/missing" ? "nope" : "hello";
        return reply;
    });

    const auto [body, response] = fetcher.data(get(server.url("/greeting?x=1")));
    const auto [missingBody, missing] = fetcher.data(get(server.url("/missing")));

    EXPECT_EQ(body, QByteArray("hello"));
    EXPECT_EQ(response.statusCode, 200);
    // Sent as "X-Answer" and looked up in lower case: header lookup must ignore case.
    EXPECT_EQ(response.header("x-answer"), QByteArray("forty two"));
    EXPECT_EQ(response.url, server.url("/greeting?x=1"));
    EXPECT_EQ(missingBody, QByteArray("nope"));
    EXPECT_EQ(missing.statusCode, 404);
    // The query has to reach the server as part of the request target, not only show up in the
    // response's URL.
    EXPECT_EQ(server.requests().first().target, QByteArray("/greeting?x=1"));
}

TEST_F(LiveHTTPFetcher, sends_the_method_headers_and_body_of_the_request)
{
    LocalHTTPServer server(
        [](const HTTPServerRequest &) { return HTTPServerReply::json("{}", 201); });
    HTTPRequest request = get(server.url("/events"));
    request.method = "POST";
    request.headers = { { "Content-Type", "application/json" }, { "apikey", "anon" } };
    request.body
        = QByteArray(300000, 'x'); // large enough that a client might ask to continue first

    const auto [body, response] = fetcher.data(request);

    EXPECT_EQ(response.statusCode, 201);
    ASSERT_EQ(server.requests().size(), 1);
    const HTTPServerRequest received = server.requests().first();
    EXPECT_EQ(received.method, QByteArray("POST"));
    EXPECT_EQ(received.header("Content-Type"), QByteArray("application/json"));
    EXPECT_EQ(received.header("apikey"), QByteArray("anon"));
    // An empty value here means that no Expect header arrived: the body must be sent without first
    // waiting for the server's go-ahead.
    EXPECT_EQ(received.header("Expect"), QByteArray());
    EXPECT_EQ(received.body, request.body);
}

TEST_F(LiveHTTPFetcher, accepts_only_http_and_https_addresses)
{
    const QStringList addresses { "file:///etc/passwd", "ftp://127.0.0.1/file",
        "gopher://127.0.0.1/", "https://", "not an address", "" };
    // The list mixes foreign schemes, an https address without a host, text that is no address and
    // an empty string. Both entry points must turn each of them down with the same kind.
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const QUrl url(address);
        EXPECT_EQ(failureKind([&] { fetcher.data(get(url)); }), Kind::badURL);
        EXPECT_EQ(failureKind([&] { fetcher.download(url, anySize); }), Kind::badURL);
    }
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(LiveHTTPFetcher, follows_redirects_only_to_https)
{
    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply(); });
    const QByteArray plainTarget = server.url("/target").toEncoded();
    // The secure target has nothing listening, so the outcome tells the two paths apart: badURL
    // means the redirect was refused, while notConnectedToInternet means it was followed and the
    // connection failed.
    const QByteArray secureTarget
        = "https://127.0.0.1:" + QByteArray::number(closedPort()) + "/target";
    struct Case {
        QByteArray location;
        Kind expected;
    };
    const QList<Case> cases {
        { plainTarget, Kind::badURL },
        { "file:///etc/passwd", Kind::badURL },
        { "ftp://127.0.0.1/file", Kind::badURL },
        // Followed: the https address is tried, and nothing listens there.
        { secureTarget, Kind::notConnectedToInternet },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.location.toStdString());
        // The handler holds a reference to the current case, so it is replaced on every pass
        // before any request is made.
        server.setHandler([&](const HTTPServerRequest &request) {
            return request.path() == "/start" ? HTTPServerReply::redirect(c.location)
                                              : HTTPServerReply::json("\"followed\"");
        });
        // The request list keeps growing across cases, so only the increase counts. One data call
        // and one download each ask for /start, which adds 2; had both followed the plain
        // redirect, the increase would be 4.
        const qsizetype before = server.requests().size();

        EXPECT_EQ(failureKind([&] { fetcher.data(get(server.url("/start"))); }), c.expected);
        EXPECT_EQ(
            failureKind([&] { fetcher.download(server.url("/start"), anySize); }), c.expected);

        EXPECT_EQ(server.requests().size(), before + 2); // never the plain target
    }
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(LiveHTTPFetcher, tells_transport_failures_apart_by_kind)
{
    LocalHTTPServer server([](const HTTPServerRequest &request) {
        HTTPServerReply reply;
        reply.body = "late";
        if (request.path() == "/silent")
            reply.delay = 10s;
        else if (request.path() == "/stalls")
            reply.bodyDelay = 10s;
        else if (request.path() == "/drop")
            reply.dropConnection = true;
        return reply;
    });
    struct Case {
        QUrl url;
        Kind expected;
    };
    // A server that accepts the request and then hangs up is a bad response, whereas a refused
    // connection counts as not being connected. The two must not be merged into one kind.
    const QList<Case> cases {
        { server.url("/silent"), Kind::timedOut },
        { server.url("/stalls"), Kind::timedOut },
        { server.url("/drop"), Kind::badServerResponse },
        { QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())),
            Kind::notConnectedToInternet },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // The 150 ms limit is far below the 10 s delays, so the slow cases end by time-out long
        // before the server would answer.
        EXPECT_EQ(failureKind([&] { fetcher.data(get(c.url, 150ms)); }), c.expected);
    }
}

TEST_F(LiveHTTPFetcher, the_time_out_counts_idle_time_not_total_time)
{
    // Eight chunks have seven gaps of 300 ms. A limit on total time would cut the transfer at 1000
    // ms, with about half the body received; the test passes only if arriving bytes restart the
    // clock.
    LocalHTTPServer server([](const HTTPServerRequest &) {
        HTTPServerReply reply;
        reply.body = QByteArray(6000, 'b');
        reply.bodyChunks = 8;
        reply.chunkInterval = 300ms; // 2.1 s in all, never more than 0.3 s without a byte
        return reply;
    });

    const auto [body, response] = fetcher.data(get(server.url("/trickle"), 1000ms));

    EXPECT_EQ(body, QByteArray(6000, 'b'));
}

TEST_F(LiveHTTPFetcher, a_stop_request_ends_a_transfer_in_flight)
{
    LocalHTTPServer server([](const HTTPServerRequest &request) {
        HTTPServerReply reply;
        reply.body = "too late";
        (request.path() == "/headers-then-wait" ? reply.bodyDelay : reply.delay) = 30s;
        return reply;
    });
    for (const QString path : { "/wait", "/headers-then-wait" }) {
        SCOPED_TRACE(path.toStdString());
        // The first pass cancels an in-memory request, the second a download, each with a fresh
        // stop source because a stop request cannot be taken back.
        for (int call = 0; call < 2; ++call) {
            std::stop_source stop;
            std::optional<Kind> kind;
            // Taken before the thread starts. Waiting for the count to rise above it proves the
            // request has reached the server, so the stop hits a transfer in flight and not one
            // that has yet to begin.
            const qsizetype seen = server.requests().size();
            std::thread transfer([&] {
                kind = failureKind([&] {
                    if (call == 0)
                        fetcher.data(get(server.url(path), 60s), stop.get_token());
                    else
                        fetcher.download(server.url(path), anySize, stop.get_token());
                });
            });
            waitUntil([&] { return server.requests().size() > seen; });
            stop.request_stop();
            // The thread writes kind without a lock, so it may be read only after the join. The
            // join also shows that the stop really ends the call.
            transfer.join();
            EXPECT_EQ(kind, Kind::cancelled);
        }
    }
    // A token that is already stopped must give the same kind as one stopped midway.
    std::stop_source already;
    already.request_stop();
    EXPECT_EQ(failureKind([&] { fetcher.data(get(server.url("/wait")), already.get_token()); }),
        Kind::cancelled);
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(LiveHTTPFetcher, download_streams_the_body_into_a_private_temporary_file)
{
    QByteArray payload;
    // Since 7 and 256 share no factor, the pattern runs through all 256 byte values before
    // repeating: 0, 7, 14 and so on, with i = 37 giving 259, stored as 3. Zero bytes and line ends
    // are thus included, and text handling or truncation would show.
    for (int i = 0; i < 300000; ++i)
        payload.append(char(i * 7));
    LocalHTTPServer server([&](const HTTPServerRequest &) {
        HTTPServerReply reply;
        reply.body = payload;
        reply.headers.append(
            qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        return reply;
    });

    const auto [file, response] = fetcher.download(server.url("/temurin.pkg"), anySize);

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.header("Content-Type"), QByteArray("application/octet-stream"));
    ASSERT_TRUE(file.isLocalFile());
    // The folder must hold exactly this one file, so no second working copy may remain beside it.
    EXPECT_EQ(temporaryFiles(), QStringList { QFileInfo(file.toLocalFile()).fileName() });
    QFile downloaded(file.toLocalFile());
    ASSERT_TRUE(downloaded.open(QIODevice::ReadOnly));
    EXPECT_EQ(downloaded.readAll(), payload);
    // Neither the group nor other users may read the file.
    EXPECT_EQ(downloaded.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    QFile::remove(file.toLocalFile());
}

TEST_F(LiveHTTPFetcher, a_failed_download_leaves_no_file_behind)
{
    LocalHTTPServer server([](const HTTPServerRequest &request) {
        HTTPServerReply reply;
        reply.body = QByteArray(100000, 'p');
        if (request.path() == "/drop")
            reply.dropConnection = true;
        else
            reply.bodyDelay = 10s;
        return reply;
    });
    // download takes no time-out argument, so its idle limit is set on the fetcher. At 150 ms it
    // expires well before the 10 s body delay.
    fetcher.downloadIdleTimeout = 150ms;

    EXPECT_EQ(failureKind([&] { fetcher.download(server.url("/drop"), anySize); }),
        Kind::badServerResponse);
    EXPECT_EQ(
        failureKind([&] { fetcher.download(server.url("/stall"), anySize); }), Kind::timedOut);
    EXPECT_EQ(temporaryFiles(), QStringList());
}

// A reply read into memory is bounded by its decoded size: a body that never ends, or a small
// compressed stream that expands without end, fails at the limit instead of filling the memory.
TEST_F(LiveHTTPFetcher, a_reply_read_into_memory_fails_clearly_beyond_its_decoded_size_limit)
{
    constexpr qint64 limit = HTTPRequest::defaultMaximumBodySize;
    const QByteArray atLimit(limit, 'a');
    // Three times the in-memory limit, so it can be fetched only as a download, which shows that
    // the two limits are separate.
    const QByteArray compressible(3 * limit, '\0');
    LocalHTTPServer server([&](const HTTPServerRequest &request) {
        if (request.path() == "/at-limit")
            return HTTPServerReply::json(atLimit);
        if (request.path() == "/over")
            return HTTPServerReply::endless(QByteArray(64 * 1024, 'x'));
        if (request.path() == "/gzip-bomb")
            return HTTPServerReply::endlessGzippedJSON();
        if (request.path() == "/gzip-small")
            return HTTPServerReply::gzippedJSON("[{\"release_name\":\"jdk-25\"}]");
        return HTTPServerReply::json(compressible); // the download
    });

    EXPECT_EQ(fetcher.data(get(server.url("/at-limit"))).first.size(), limit);
    EXPECT_EQ(
        fetcher.data(get(server.url("/gzip-small"))).first, "[{\"release_name\":\"jdk-25\"}]");
    for (const char *path : { "/over", "/gzip-bomb" }) {
        SCOPED_TRACE(path);
        // Caught by hand rather than through failureKind, because the numeric code and the
        // user-facing text are checked along with the kind.
        try {
            fetcher.data(get(server.url(QString::fromLatin1(path))));
            ADD_FAILURE() << "the reply was taken whole";
        } catch (const URLError &error) {
            EXPECT_EQ(error.kind(), Kind::dataLengthExceedsMaximum);
            EXPECT_EQ(error.code(), -1103);
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("The server’s reply is too large (more than 4 MB)."));
        }
    }
    HTTPRequest small = get(server.url("/at-limit"));
    // The same body that was accepted at the default limit is refused once the limit is one byte
    // smaller, so the limit is inclusive and a request can set its own.
    small.maximumBodySize = limit - 1;
    EXPECT_EQ(failureKind([&] { fetcher.data(small); }), Kind::dataLengthExceedsMaximum);

    // A download goes to a file and has a limit of its own, far beyond that of a reply.
    const auto [file, response] = fetcher.download(server.url("/package.pkg"), 3 * limit);
    EXPECT_EQ(QFileInfo(file.toLocalFile()).size(), compressible.size());
    QFile::remove(file.toLocalFile());
}

// A server that never ends its body, plainly or as a gzip stream that expands without end: the
// download stops as soon as it passes its limit, and its partial file goes.
TEST_F(LiveHTTPFetcher, a_download_stops_as_soon_as_it_passes_its_limit_and_leaves_no_file)
{
    // 3 << 20 is 3 * 1048576 = 3145728, the number expected in the error text below. Changing it
    // means changing that text too.
    constexpr qint64 limit = 3 << 20;
    LocalHTTPServer server([&](const HTTPServerRequest &request) {
        if (request.path() == "/endless.pkg")
            return HTTPServerReply::endless(QByteArray(64 * 1024, 'p'));
        if (request.path() == "/endless-gzip.pkg")
            return HTTPServerReply::endlessGzippedJSON();
        // Both finite paths get the same body of exactly the limit. What makes "/one-over.pkg" one
        // byte too long is the smaller limit passed by its caller, 3145727.
        HTTPServerReply reply;
        reply.body = QByteArray(limit, 'x');
        return reply;
    });
    for (const char *path : { "/endless.pkg", "/endless-gzip.pkg" }) {
        SCOPED_TRACE(path);
        // Only a download that does not stop by itself meets this; it then fails as cancelled.
        std::stop_source giveUp;
        // Watchdog for a download that never ends. It is declared after giveUp and so destroyed
        // first; a jthread stops and joins on destruction, which keeps the reference valid even if
        // an unexpected exception leaves the loop.
        std::jthread bound([&](std::stop_token finished) {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock lock(mutex);
            // The predicate is always false, so the wait ends only when the thread is asked to
            // stop or after 120 s. The check that follows tells these apart, and only the time-out
            // cancels the download.
            wake.wait_for(lock, finished, 120s, [] { return false; });
            if (!finished.stop_requested())
                giveUp.request_stop();
        });
        try {
            fetcher.download(server.url(QString::fromLatin1(path)), limit, giveUp.get_token());
            ADD_FAILURE() << "the endless body was taken";
        } catch (const URLError &error) {
            EXPECT_EQ(error.kind(), Kind::dataLengthExceedsMaximum);
            EXPECT_EQ(error.localizedDescription(),
                QStringLiteral("The download was stopped because it is larger than expected "
                               "(more than 3145728 bytes)."));
        }
        // Wakes the watchdog at once, so a pass of the loop does not sit out the 120 s.
        bound.request_stop();
        bound.join();
        EXPECT_EQ(temporaryFiles(), QStringList());
    }

    const auto [file, response] = fetcher.download(server.url("/exactly-the-limit.pkg"), limit);
    EXPECT_EQ(QFileInfo(file.toLocalFile()).size(), limit);
    QFile::remove(file.toLocalFile());
    // Nothing may be left in the folder afterwards: the accepted file was removed above, and the
    // refused download must clear away its own partial file.
    EXPECT_EQ(failureKind([&] { fetcher.download(server.url("/one-over.pkg"), limit - 1); }),
        Kind::dataLengthExceedsMaximum);
    EXPECT_EQ(temporaryFiles(), QStringList());
}

TEST_F(LiveHTTPFetcher, serves_many_threads_at_once)
{
    // The server echoes the request target, and every request has its own path, so a reply
    // delivered to the wrong thread shows up as a mismatch.
    LocalHTTPServer server(
        [](const HTTPServerRequest &request) { return HTTPServerReply::json(request.target); });
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run. The
        // fetcher is shared on purpose: 8 threads with 5 requests each make 40 calls on one
        // object.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const QString path = QStringLiteral("/t%1/%2").arg(t).arg(i);
                try {
                    if (fetcher.data(get(server.url(path))).first != path.toUtf8())
                        ++wrong;
                } catch (...) {
                    // Failures are counted here because an exception that leaves a std::thread's
                    // function ends the whole process.
                    ++wrong;
                }
            }
        });
    }
    // The threads use the server, the fetcher and the counter by reference, so all must be joined
    // before the total is read and those objects go away.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace qora::test
