/*
 * Runs HTTP transfers through a libcurl that is opened at run time, either into memory or into a
 * temporary file. data() and download() each build a private Transfer, hand it a sink that
 * receives the decoded body, call setRequest() and then perform(), which blocks the calling thread
 * until the reply is complete or an error is thrown. The sink enforces the size limit and parks
 * its error in the Transfer, because an exception must not travel through libcurl's C frames;
 * perform() throws it afterwards. Transfers share nothing but the loaded library and the constant
 * session, so calls can run side by side.
 */
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/SystemErrors.h"

#include <qora/BuildSettings.h>

#include <QDir>
#include <QFile>

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <stop_token>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace qora {

// Created once in the fetcher's constructor as a const object, so concurrent calls read the user
// agent without a lock.
struct LiveHTTPFetcher::Session {
    QByteArray userAgent = QByteArray("Veltrim for Java/") + build::appVersion;
};

namespace {

/**
 * The functions of libcurl that the fetcher calls. The library is opened, and initialised, on the
 * first transfer rather than at launch: it and the libraries it brings along (TLS, HTTP/2,
 * Kerberos, LDAP and more) take longer to load than the window takes to appear, and a run reaches
 * the network only later, when it does at all. Thread-safe.
 */
struct CurlLibrary {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    // Variadic, so the compiler cannot convert arguments to what an option expects: numeric
    // options need a long such as 1L, and the _LARGE ones a curl_off_t.
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_multi_init) multi_init = nullptr;
    decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
    decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
    decltype(&::curl_multi_perform) multi_perform = nullptr;
    decltype(&::curl_multi_poll) multi_poll = nullptr;
    decltype(&::curl_multi_wakeup) multi_wakeup = nullptr;
    decltype(&::curl_multi_info_read) multi_info_read = nullptr;
    decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
    QString failure; // why the library cannot be used; empty when it can

    // Never throws for a library that cannot be used: the reason goes into `failure`, and curl()
    // turns it into a URLError for each transfer that asks. The dlopen() handle is not closed, so
    // the pointers stay valid for the life of the process.
    CurlLibrary()
    {
        // The ABI of libcurl 7 and 8 is version 4; on a Mac the system's copy is always there.
        static const char *const names[]
            = { "libcurl.so.4", "/usr/lib/libcurl.4.dylib", "libcurl.4.dylib" };
        void *library = nullptr;
        for (const char *name : names)
            if ((library = ::dlopen(name, RTLD_NOW | RTLD_LOCAL)))
                break;
        if (!library) {
            const char *error = ::dlerror();
            failure = error ? QString::fromLocal8Bit(error) : QStringLiteral("libcurl not found");
            return;
        }
        // Looks up one function and casts it to the type of the field it fills. The first missing
        // name is kept as the failure, so later misses do not overwrite it.
        const auto resolve = [&](auto &function, const char *name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
                ::dlsym(library, name));
            if (!function && failure.isEmpty())
                failure = QStringLiteral("libcurl has no %1").arg(QLatin1String(name));
        };
        resolve(global_init, "curl_global_init");
        resolve(easy_init, "curl_easy_init");
        resolve(easy_setopt, "curl_easy_setopt");
        resolve(easy_getinfo, "curl_easy_getinfo");
        resolve(easy_cleanup, "curl_easy_cleanup");
        resolve(easy_strerror, "curl_easy_strerror");
        resolve(multi_init, "curl_multi_init");
        resolve(multi_add_handle, "curl_multi_add_handle");
        resolve(multi_remove_handle, "curl_multi_remove_handle");
        resolve(multi_perform, "curl_multi_perform");
        resolve(multi_poll, "curl_multi_poll");
        resolve(multi_wakeup, "curl_multi_wakeup");
        resolve(multi_info_read, "curl_multi_info_read");
        resolve(multi_cleanup, "curl_multi_cleanup");
        resolve(slist_append, "curl_slist_append");
        resolve(slist_free_all, "curl_slist_free_all");
        // Reached with every pointer set when `failure` is empty; otherwise global_init itself
        // might be null.
        if (failure.isEmpty() && global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
            failure = QStringLiteral("libcurl could not be initialised");
    }
};

// The static is built by the first caller while others wait, so the global initialisation runs
// once. A failed load is remembered too and is not tried again until the process restarts.
const CurlLibrary &curlLibrary()
{
    static const CurlLibrary library;
    return library;
}

// The library, once it is loaded; a transfer that cannot have it fails like any other.
const CurlLibrary &curl()
{
    const CurlLibrary &library = curlLibrary();
    if (!library.failure.isEmpty())
        throw URLError(URLError::Kind::other,
            QStringLiteral("The network library could not be loaded: ") + library.failure);
    return library;
}

using Clock = std::chrono::steady_clock;

bool isFetchable(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

URLError badURL()
{
    return URLError(URLError::Kind::badURL, QStringLiteral("unsupported URL"));
}

// Whole multiples of 1048576 read as megabytes and the rest as bytes: 5242880 gives "5 MB",
// 1500000 gives "1500000 bytes".
URLError replyTooLarge(qint64 limit)
{
    const QString size = limit % (1 << 20) == 0 ? QStringLiteral("%1 MB").arg(limit >> 20)
                                                : QStringLiteral("%1 bytes").arg(limit);
    return URLError(URLError::Kind::dataLengthExceedsMaximum,
        QStringLiteral("The server’s reply is too large (more than %1).").arg(size));
}

URLError downloadTooLarge(qint64 limit)
{
    return URLError(URLError::Kind::dataLengthExceedsMaximum,
        QStringLiteral("The download was stopped because it is larger than expected (more than %1 "
                       "bytes).")
            .arg(limit));
}

// Translates libcurl's result into the error kinds callers tell apart. perform() also passes
// CURLE_OPERATION_TIMEDOUT itself when the idle time runs out, so both kinds of time-out read the
// same.
URLError errorFor(CURLcode code)
{
    using Kind = URLError::Kind;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return URLError(Kind::timedOut, QStringLiteral("The request timed out."));
    case CURLE_ABORTED_BY_CALLBACK:
        return URLError(Kind::cancelled, QStringLiteral("cancelled"));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLError(Kind::notConnectedToInternet,
            QStringLiteral("A server with the specified hostname could not be found."));
    case CURLE_COULDNT_CONNECT:
        return URLError(
            Kind::notConnectedToInternet, QStringLiteral("Could not connect to the server."));
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return badURL();
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLError(
            Kind::badServerResponse, QStringLiteral("The server’s response could not be read."));
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        return URLError(Kind::other, QStringLiteral("The network connection was lost."));
    case CURLE_TOO_MANY_REDIRECTS:
        return URLError(Kind::other, QStringLiteral("too many HTTP redirects"));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
        return URLError(Kind::other,
            QStringLiteral("An SSL error has occurred and a secure "
                           "connection to the server cannot be made."));
    default:
        // Uses curlLibrary() rather than curl(), which could throw while an error is being built.
        // A Transfer exists by the time this is called, so the pointer is set.
        return URLError(Kind::other, QString::fromUtf8(curlLibrary().easy_strerror(code)));
    }
}

/**
 * One transfer on a private easy handle, driven by a private multi handle in the calling thread, so
 * that a stop request wakes it at once and the idle time-out is kept to the millisecond.
 */
class Transfer {
public:
    using Sink = std::function<bool(const char *, std::size_t)>;

    // Creates both handles and sets the options that do not depend on the request. `idle` limits
    // the time without progress, not the total: with 60 seconds, a transfer that moves a few bytes
    // every 5 seconds may run for an hour.
    Transfer(const QByteArray &userAgent, const QUrl &url, std::chrono::milliseconds idle,
        std::stop_token stop, Sink sink)
        : m_curl(curl())
        , m_easy(m_curl.easy_init())
        , m_multi(m_curl.multi_init())
        , m_idle(idle)
        , m_stop(std::move(stop))
        , m_sink(std::move(sink))
    {
        // The destructor does not run when a constructor throws, so release() is called by hand on
        // each failing path.
        if (!m_easy || !m_multi) {
            release();
            throw URLError(
                URLError::Kind::other, QStringLiteral("The request could not be created."));
        }
        m_url = url.toEncoded();
        m_curl.easy_setopt(m_easy, CURLOPT_URL, m_url.constData());
        // A library too old to know these would follow a redirect to plain HTTP.
        if (m_curl.easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "http,https") != CURLE_OK
            || m_curl.easy_setopt(m_easy, CURLOPT_REDIR_PROTOCOLS_STR, "https") != CURLE_OK) {
            release();
            throw URLError(URLError::Kind::other,
                QStringLiteral("The network library cannot restrict redirects to HTTPS."));
        }
        m_curl.easy_setopt(m_easy, CURLOPT_FOLLOWLOCATION, 1L);
        // A seventeenth redirect ends the transfer with CURLE_TOO_MANY_REDIRECTS.
        m_curl.easy_setopt(m_easy, CURLOPT_MAXREDIRS, 16L);
        // Keeps libcurl from using signals for its time-outs, which would affect the whole process
        // when transfers run in several threads.
        m_curl.easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
        m_curl.easy_setopt(m_easy, CURLOPT_ACCEPT_ENCODING, "");
        m_userAgent = userAgent;
        m_curl.easy_setopt(m_easy, CURLOPT_USERAGENT, m_userAgent.constData());
        // libcurl takes plain C functions, so the callbacks are static and get this object back
        // through the matching data option.
        m_curl.easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        m_curl.easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
        m_curl.easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        m_curl.easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
        // Progress reports are off by default; without this line onProgress() would not be called.
        m_curl.easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
        m_curl.easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        m_curl.easy_setopt(m_easy, CURLOPT_XFERINFODATA, this);
    }

    ~Transfer() { release(); }

    // A copy would free the same handles twice, and libcurl's callbacks would still point at the
    // first object.
    Transfer(const Transfer &) = delete;
    Transfer &operator=(const Transfer &) = delete;

    // Must be called before perform(). `request` has to outlive the transfer, since libcurl keeps
    // a pointer to the body instead of copying it.
    void setRequest(const HTTPRequest &request)
    {
        const QByteArray method = request.method.toUpper();
        if (method == "HEAD") {
            // Setting just the verb to HEAD would leave libcurl waiting for a body that never
            // comes.
            m_curl.easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        } else if (method == "POST") {
            m_curl.easy_setopt(m_easy, CURLOPT_POST, 1L);
        } else if (method != "GET") {
            // Changes the verb alone; the body options below still decide how the request is sent.
            // The name goes out in the caller's own spelling, not the upper-case form used for
            // comparing.
            m_curl.easy_setopt(m_easy, CURLOPT_CUSTOMREQUEST, request.method.constData());
        }
        if (method != "GET" && method != "HEAD") {
            // The explicit size lets a body contain zero bytes; without it libcurl would measure
            // the text up to the first one. An empty body is sent with length 0.
            m_curl.easy_setopt(
                m_easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
            m_curl.easy_setopt(m_easy, CURLOPT_POSTFIELDS, request.body.constData());
        }
        // The platform's client never waits for "100 Continue" before sending a body.
        m_headerList = m_curl.slist_append(m_headerList, "Expect:");
        for (const auto &[name, value] : request.headers) {
            // libcurl reads "Name:" with nothing after it as an order to drop that header, as with
            // "Expect:" above. To send a header with an empty value it wants "Name;", so ("X-Tag",
            // "") becomes "X-Tag;" and ("X-Tag", "1") becomes "X-Tag: 1".
            const QByteArray line = value.isEmpty() ? name + ';' : name + ": " + value;
            m_headerList = m_curl.slist_append(m_headerList, line.constData());
        }
        m_curl.easy_setopt(m_easy, CURLOPT_HTTPHEADER, m_headerList);
    }

    // Drives the transfer to its end and returns the final response. An HTTP status such as 404 is
    // not an error here; it comes back in statusCode for the caller to judge.
    HTTPResponse perform()
    {
        if (m_stop.stop_requested())
            throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
        m_curl.multi_add_handle(m_multi, m_easy);
        m_lastActivity = Clock::now();
        // Runs in the thread that requests the stop and interrupts multi_poll() below;
        // curl_multi_wakeup() is the multi function that may be called from another thread. The
        // callback is local to this method, and its destructor waits for a running call, so the
        // multi handle cannot be freed under it.
        std::stop_callback wake(m_stop, [this] { m_curl.multi_wakeup(m_multi); });

        for (;;) {
            int running = 0;
            if (m_curl.multi_perform(m_multi, &running) != CURLM_OK)
                throw URLError(URLError::Kind::other, QStringLiteral("The request failed."));
            if (!running)
                break;
            if (m_stop.stop_requested())
                throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
            // Rounded up, so that 0.3 ms left counts as 1 ms and not as 0, which would report a
            // time-out too early.
            const auto idleLeft = std::chrono::ceil<std::chrono::milliseconds>(
                m_idle - (Clock::now() - m_lastActivity));
            if (idleLeft.count() <= 0)
                throw errorFor(CURLE_OPERATION_TIMEDOUT);
            // Returns on network activity, on a wakeup or after the wait. The cap of 1000 ms also
            // keeps the value within an int however long the idle time is.
            m_curl.multi_poll(
                m_multi, nullptr, 0, int(std::min<long long>(idleLeft.count(), 1000)), nullptr);
        }

        CURLcode result = CURLE_OK;
        int pending = 0;
        // The multi handle drives a single easy handle, so at most one message carries a result.
        while (CURLMsg *message = m_curl.multi_info_read(m_multi, &pending)) {
            if (message->msg == CURLMSG_DONE)
                result = message->data.result;
        }
        // The order of these checks matters. A callback that ends the transfer leaves libcurl with
        // a general code: idle expiry in onProgress() would read as "cancelled", and a refused
        // body as a write error. The recorded causes therefore come before `result`. A stop
        // request wins even over a transfer that has just finished.
        if (m_stop.stop_requested())
            throw URLError(URLError::Kind::cancelled, QStringLiteral("cancelled"));
        if (m_idleExpired)
            throw errorFor(CURLE_OPERATION_TIMEDOUT);
        if (m_sinkError)
            std::rethrow_exception(m_sinkError);
        if (result != CURLE_OK)
            throw errorFor(result);

        HTTPResponse response;
        long status = 0;
        m_curl.easy_getinfo(m_easy, CURLINFO_RESPONSE_CODE, &status);
        char *effective = nullptr;
        m_curl.easy_getinfo(m_easy, CURLINFO_EFFECTIVE_URL, &effective);
        response.statusCode = int(status);
        response.url = effective ? QUrl::fromEncoded(effective) : QUrl::fromEncoded(m_url);
        response.headers = m_headers;
        return response;
    }

    /// A sink that cannot store the body reports why through this error (of any Error type).
    template <class E> void failSink(E error)
    {
        // Stored as an exception_ptr so that its concrete type survives until perform() rethrows
        // it: a URLError for a size limit, a file system error for a failed write.
        m_sinkError = std::make_exception_ptr(std::move(error));
    }

private:
    // Also serves a half-built object, so each handle is tested. The easy handle leaves the multi
    // handle before either is destroyed, as libcurl requires, and the exchanged null pointers make
    // a second call harmless.
    void release()
    {
        if (m_headerList)
            m_curl.slist_free_all(std::exchange(m_headerList, nullptr));
        if (m_multi && m_easy)
            m_curl.multi_remove_handle(m_multi, m_easy);
        if (m_easy)
            m_curl.easy_cleanup(std::exchange(m_easy, nullptr));
        if (m_multi)
            m_curl.multi_cleanup(std::exchange(m_multi, nullptr));
    }

    // Needs no lock: the callbacks run inside libcurl calls made by the thread that is in
    // perform().
    void touch() { m_lastActivity = Clock::now(); }

    // Any return other than the number of bytes offered makes libcurl end the transfer. A sink
    // that returns false should have called failSink() first, or the caller gets just libcurl's
    // general text for a write error.
    static std::size_t onBody(char *data, std::size_t size, std::size_t count, void *context)
    {
        auto *self = static_cast<Transfer *>(context);
        self->touch();
        return self->m_sink(data, size * count) ? size * count : CURL_WRITEFUNC_ERROR;
    }

    // Called once per header line, status lines included. Splits at the first colon, so "Date:
    // 10:20:30" gives "Date" and "10:20:30". The blank line that ends the headers has no colon and
    // is skipped; repeated names stay as separate entries in order of arrival.
    static std::size_t onHeader(char *data, std::size_t size, std::size_t count, void *context)
    {
        auto *self = static_cast<Transfer *>(context);
        self->touch();
        const QByteArray line = QByteArray(data, qsizetype(size * count)).trimmed();
        if (line.startsWith("HTTP/")) {
            self->m_headers.clear(); // a new response, after a redirect or an interim answer
        } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
            self->m_headers.append({ line.left(colon).trimmed(), line.mid(colon + 1).trimmed() });
        }
        return size * count;
    }

    // libcurl calls this regularly, also when nothing moves, so unchanged byte counts must not
    // count as activity. A nonzero return aborts the transfer.
    static int onProgress(
        void *context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
    {
        auto *self = static_cast<Transfer *>(context);
        if (self->m_stop.stop_requested())
            return 1;
        // Covers uploads as well, which onBody() and onHeader() never see; without it a long
        // upload would run into the idle limit. The update comes before the idle check so that
        // fresh progress is credited first.
        if (downloaded != self->m_downloaded || uploaded != self->m_uploaded) {
            self->m_downloaded = downloaded;
            self->m_uploaded = uploaded;
            self->touch();
        }
        if (Clock::now() - self->m_lastActivity >= self->m_idle) {
            self->m_idleExpired = true;
            return 1;
        }
        return 0;
    }

    // Declared first because members are initialised in this order and the two handles below are
    // created through it.
    const CurlLibrary &m_curl;
    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_headerList = nullptr;
    // Kept after setup as the response's address in case libcurl reports no effective URL.
    QByteArray m_url;
    QByteArray m_userAgent;
    std::chrono::milliseconds m_idle;
    std::stop_token m_stop;
    Sink m_sink;
    std::exception_ptr m_sinkError;
    Clock::time_point m_lastActivity;
    curl_off_t m_downloaded = 0;
    curl_off_t m_uploaded = 0;
    bool m_idleExpired = false;
    HTTPHeaders m_headers;
};

} // namespace

LiveHTTPFetcher::LiveHTTPFetcher()
    : m_session(std::make_shared<const Session>())
{
}

// Collects the whole body in memory, up to request.maximumBodySize decoded bytes.
std::pair<QByteArray, HTTPResponse> LiveHTTPFetcher::data(
    const HTTPRequest &request, std::stop_token stop)
{
    if (!isFetchable(request.url))
        throw badURL();
    QByteArray body;
    Transfer *self = nullptr;
    // The sink sees the body as decoded, so a small compressed reply that expands without end is
    // stopped at the limit too.
    Transfer transfer(m_session->userAgent, request.url, request.timeout, std::move(stop),
        [&](const char *bytes, std::size_t size) {
            // Compares with the room left instead of adding, so the sum cannot overflow. With a
            // limit of 100 and 90 bytes held, a piece of 10 fits and a piece of 11 is refused
            // whole.
            if (qint64(size) > request.maximumBodySize - body.size()) {
                self->failSink(replyTooLarge(request.maximumBodySize));
                return false;
            }
            body.append(bytes, qsizetype(size));
            return true;
        });
    // The sink has to exist before the Transfer it reports to, so the pointer is filled in
    // afterwards. That is early enough, as the sink first runs inside perform().
    self = &transfer;
    transfer.setRequest(request);
    HTTPResponse response = transfer.perform();
    return { body, response };
}

// On success the file stays on disk and belongs to the caller, who gets its local file URL. On
// failure it is removed before the error goes on.
std::pair<QUrl, HTTPResponse> LiveHTTPFetcher::download(
    const QUrl &url, qint64 maximumSize, std::stop_token stop)
{
    if (!isFetchable(url))
        throw badURL();
    // A private file (0600) under a name nobody can guess or plant in advance.
    QByteArray pathTemplate = QFile::encodeName(QDir::tempPath() + "/veltrim-download-XXXXXX");
    // Replaces the X's in pathTemplate with the name it chose, so `path` is decoded after this
    // call. O_CLOEXEC keeps the descriptor out of programs started meanwhile.
    int fd = ::mkostemp(pathTemplate.data(), O_CLOEXEC);
    const QString path = QFile::decodeName(pathTemplate);
    if (fd < 0)
        throw fileSystemError(errno, path, FileAction::write);

    try {
        Transfer *self = nullptr;
        qint64 received = 0;
        Transfer transfer(m_session->userAgent, url, downloadIdleTimeout, std::move(stop),
            [&](const char *bytes, std::size_t size) {
                // Counted as decoded, piece by piece: a server that never ends, or a small
                // compressed body that expands without end, stops at the limit.
                if (qint64(size) > maximumSize - received) {
                    self->failSink(downloadTooLarge(maximumSize));
                    return false;
                }
                received += qint64(size);
                // write() may take fewer bytes than offered, so the rest is offered again: of
                // 16384 bytes with 10000 taken, the next round writes 6384. An interrupted call is
                // repeated unchanged.
                while (size > 0) {
                    const ssize_t written = ::write(fd, bytes, size);
                    if (written < 0 && errno == EINTR)
                        continue;
                    // A write that takes nothing sets no errno, so it is reported as a full disk;
                    // repeating it could loop forever.
                    if (written <= 0) {
                        self->failSink(
                            fileSystemError(written < 0 ? errno : ENOSPC, path, FileAction::write));
                        return false;
                    }
                    bytes += written;
                    size -= std::size_t(written);
                }
                return true;
            });
        self = &transfer;
        HTTPRequest request;
        request.url = url;
        transfer.setRequest(request);
        HTTPResponse response = transfer.perform();
        // A file system may report a delayed write failure as late as close(), so its result
        // decides whether the download counts. `fd` becomes -1 first, which keeps the handler
        // below from closing the same number again, by then perhaps another thread's file.
        if (::close(std::exchange(fd, -1)) != 0)
            throw fileSystemError(errno, path, FileAction::write);
        return { QUrl::fromLocalFile(path), response };
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(pathTemplate.constData());
        throw;
    }
}

} // namespace qora
