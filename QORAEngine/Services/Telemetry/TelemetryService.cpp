#include "QORAEngine/Services/Telemetry/TelemetryService.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Services/Platform/MainBundle.h"
#include "QORAEngine/Services/Telemetry/SessionID.h"

#include <qora/BuildSettings.h>

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <type_traits>

namespace qora {

namespace {

using namespace std::chrono_literals;

const QString errorDomain = QStringLiteral("TelemetryService");

// The service answers an upload with a few hundred bytes at most.
constexpr qint64 replyLimit = 64 * 1024;

// The message is data, never a format.
void logLine(const QString &line)
{
    qWarning("%s", qUtf8Printable(line));
}

QString describe(const std::exception &error)
{
    // An Error has its own readable text; for any other exception, what() is raw bytes, read here
    // in the local encoding.
    if (const auto *known = dynamic_cast<const Error *>(&error))
        return known->localizedDescription();
    return QString::fromLocal8Bit(error.what());
}

QString canonical(const QUuid &uuid)
{
    // Qt's default form has braces. The callers pick the case: lower for uploads, upper for the
    // queue file.
    return uuid.toString(QUuid::WithoutBraces);
}

// The records path of the build's telemetry host; empty (switched off) without one. The key travels
// in every request, so only HTTPS is accepted.
QUrl liveEndpointURL()
{
    QString base = QString::fromUtf8(build::telemetryEndpoint).trimmed();
    while (base.endsWith(u'/'))
        base.chop(1);
    const QUrl url(base + QStringLiteral("/api/database/records/usage_events"));
    if (base.isEmpty() || !url.isValid() || url.scheme() != QStringLiteral("https")
        || url.host().isEmpty())
        return {};
    return url;
}

// The key travels in every request: over HTTPS, or in plain HTTP only to this machine (a receiver
// of the tests), the rule the installer package applies to its download address.
bool acceptsEndpoint(const QUrl &url)
{
    return !url.isEmpty() && isSecureOrLoopbackURL(url);
}

QJsonObject toJson(const JSONObject &data)
{
    return JSONValue(data).toJson().toObject();
}

// Adds the upload headers to every request and bounds each transfer twice: by its idle time-out
// (the shorter of the request's and the session's) and by the session's limit on the whole
// transfer.
class TelemetryURLSession final : public HTTPFetching {
public:
    TelemetryURLSession(const QString &anonKey, std::shared_ptr<HTTPFetching> transport,
        TelemetryService::Configuration::SessionTimeouts timeouts)
        : m_authorization("Bearer " + anonKey.toUtf8())
        , m_transport(std::move(transport))
        , m_timeouts(timeouts)
    {
    }

    // The added headers follow those already in the request. The shorter idle limit wins: the 60 s
    // that send() asks for become 15 s with the default session time-outs.
    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop) override
    {
        HTTPRequest prepared = request;
        prepared.headers.append({ QByteArray("Content-Type"), QByteArray("application/json") });
        prepared.headers.append({ QByteArray("Authorization"), m_authorization });
        prepared.timeout = std::min(request.timeout, m_timeouts.request);
        return withinResourceTimeout(std::move(stop), [&](std::stop_token bounded) {
            return m_transport->data(prepared, std::move(bounded));
        });
    }

    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop) override
    {
        return withinResourceTimeout(std::move(stop), [&](std::stop_token bounded) {
            return m_transport->download(url, maximumSize, std::move(bounded));
        });
    }

private:
    // Runs the transfer on the calling thread while a second thread watches the clock. Both the
    // caller's stop and the expired limit act through the token given to the transfer, so the
    // transfer has to react to that token for the limit to take effect.
    template <class Transfer>
    std::invoke_result_t<Transfer, std::stop_token> withinResourceTimeout(
        std::stop_token stop, Transfer transfer)
    {
        std::stop_source bounded;
        // If the caller's stop was requested earlier, the callback runs right here and the
        // transfer starts with a stopped token.
        std::stop_callback forward(stop, [&bounded] { bounded.request_stop(); });
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::atomic<bool> expired { false };
        std::jthread watchdog([&] {
            std::unique_lock lock(mutex);
            // The predicate covers spurious wake-ups and a transfer that finishes before this wait
            // begins. A false result means the limit passed first.
            if (!finished.wait_for(lock, m_timeouts.resource, [&] { return done; })) {
                expired = true;
                bounded.request_stop();
            }
        });
        // Has to run on every way out. The watchdog waits on a plain condition that a jthread's
        // stop request does not wake, so without this the destructor would block until the limit
        // passed.
        const auto stopWatchdog = [&] {
            {
                std::lock_guard lock(mutex);
                done = true;
            }
            finished.notify_all();
            watchdog.join();
        };
        try {
            auto result = transfer(bounded.get_token());
            stopWatchdog();
            return result;
        } catch (const URLError &) {
            stopWatchdog();
            // The join above makes the flag final. The error becomes a time-out only if the
            // watchdog fired; after a stop by the caller the original error goes on.
            if (expired && !stop.stop_requested())
                throw URLError(URLError::Kind::timedOut, QStringLiteral("The request timed out."));
            throw;
        } catch (...) {
            stopWatchdog();
            throw;
        }
    }

    const QByteArray m_authorization;
    const std::shared_ptr<HTTPFetching> m_transport;
    const TelemetryService::Configuration::SessionTimeouts m_timeouts;
};

} // namespace

// Configuration

TelemetryService::Configuration::Configuration(QUrl endpointURL, QString anonKey,
    QString appVersion, QString appID, URLSessionFactory urlSessionFactory,
    std::shared_ptr<KeyValueStoring> kvStore, std::shared_ptr<FileSystemOperating> fs,
    std::optional<QUrl> pendingFileURL)
    : endpointURL(std::move(endpointURL))
    , anonKey(std::move(anonKey))
    , appVersion(std::move(appVersion))
    , appID(std::move(appID))
    , urlSessionFactory(std::move(urlSessionFactory))
    , kvStore(std::move(kvStore))
    , fs(std::move(fs))
    , pendingFileURL(pendingFileURL
              ? *pendingFileURL
              : defaultPendingFileURL(*this->fs, ProductConfig::current().appSupportDirName))
{
}

const TelemetryService::Configuration &TelemetryService::Configuration::live()
{
    static const Configuration configuration = [] {
        const ProductConfig product = ProductConfig::current();
        const QString anonKey = QString::fromUtf8(build::telemetryAnonKey);
        auto fs = std::make_shared<LiveFileSystem>();
        // Worked out beforehand because fs is moved into the call below, and the order in which
        // arguments are evaluated is not fixed.
        QUrl pendingFile = defaultPendingFileURL(*fs, product.appSupportDirName);
        return Configuration(
            liveEndpointURL(), anonKey, bundleAppVersion(), product.appID,
            [anonKey] { return makeURLSession(anonKey); }, std::make_shared<LiveKeyValueStore>(),
            std::move(fs), std::move(pendingFile));
    }();
    return configuration;
}

std::shared_ptr<HTTPFetching> TelemetryService::Configuration::makeURLSession(
    const QString &anonKey)
{
    // libcurl keeps no cookies, cache or credentials between transfers: an ephemeral session.
    return makeURLSession(anonKey, std::make_shared<LiveHTTPFetcher>(), {});
}

std::shared_ptr<HTTPFetching> TelemetryService::Configuration::makeURLSession(
    const QString &anonKey, std::shared_ptr<HTTPFetching> transport, SessionTimeouts timeouts)
{
    return std::make_shared<TelemetryURLSession>(anonKey, std::move(transport), timeouts);
}

QUrl TelemetryService::Configuration::defaultPendingFileURL(
    FileSystemOperating &fs, const QString &appSupportDirName)
{
    QString base;
    try {
        base = fs.url(SearchPathDirectory::applicationSupport).toLocalFile();
    } catch (const std::exception &) {
        base = QDir::tempPath();
    }
    return QUrl::fromLocalFile(QDir(QDir(base).filePath(appSupportDirName))
                                   .filePath(QStringLiteral("pending-events.json")));
}

QString TelemetryService::Configuration::bundleAppVersion()
{
    return bundleAppVersion(MainBundle::shortVersion(), MainBundle::version());
}

QString TelemetryService::Configuration::bundleAppVersion(
    const QString &shortVersion, const QString &buildVersion)
{
    // "1.2" and "34" give "1.2 (34)"; two empty strings give "0.0 (0)".
    return (shortVersion.isEmpty() ? QStringLiteral("0.0") : shortVersion) + QStringLiteral(" (")
        + (buildVersion.isEmpty() ? QStringLiteral("0") : buildVersion) + u')';
}

// Service

TelemetryService::TelemetryService(Configuration configuration)
    : m_configuration(std::move(configuration))
    , m_enabled(acceptsEndpoint(m_configuration.endpointURL))
{
    if (!m_enabled)
        return;
    m_sessionID = SessionID { m_configuration.kvStore }.current();
    m_pendingFile = m_configuration.pendingFileURL;
    m_urlSession = m_configuration.urlSessionFactory();
    // Started last, since the worker reads the members set above without a lock; starting the
    // thread makes those writes visible to it.
    m_worker = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
}

// Destroying m_worker requests a stop and joins, and this happens while the mutex, the queue and
// the HTTP session it uses still exist.
TelemetryService::~TelemetryService() = default;

namespace {

std::function<TelemetryService::Configuration()> &sharedConfiguration()
{
    static std::function<TelemetryService::Configuration()> make;
    return make;
}

} // namespace

void TelemetryService::configureShared(std::function<Configuration()> makeConfiguration)
{
    sharedConfiguration() = std::move(makeConfiguration);
}

TelemetryService &TelemetryService::shared()
{
    static TelemetryService service(
        sharedConfiguration() ? sharedConfiguration()() : Configuration::live());
    return service;
}

void TelemetryService::track(const QString &name, const JSONObject &data)
{
    // Needs no lock, because the flag is const after construction.
    if (!m_enabled)
        return;
    {
        std::lock_guard lock(m_mutex);
        // Stamped under the lock, so that timestamps follow the order of the queue.
        m_tracked.append(
            { QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs), name, data });
    }
    // Notified after the lock is released, so the woken worker need not wait for this thread to
    // let go of the mutex.
    m_wake.notify_all();
}

void TelemetryService::flush()
{
    if (!m_enabled)
        return;
    {
        std::lock_guard lock(m_mutex);
        // A flag, not a counter: requests made before the worker looks merge into one flush.
        m_flushRequested = true;
    }
    m_wake.notify_all();
}

void TelemetryService::run(std::stop_token stop)
{
    // Kept as a member so that send() and pause(), further down the call chain, watch the same
    // stop.
    m_stop = stop;
    // Before anything can be uploaded or persisted.
    loadPending();
    while (!stop.stop_requested()) {
        {
            std::unique_lock lock(m_mutex);
            // The wait gives false only when a stop was requested and there is no work. The lock
            // ends with this block because absorbTracked(), called by runFlush(), takes the same
            // non-recursive mutex.
            if (!m_wake.wait(
                    lock, stop, [this] { return !m_tracked.isEmpty() || m_flushRequested; }))
                return;
        }
        runFlush();
    }
}

void TelemetryService::absorbTracked()
{
    QList<Tracked> tracked;
    {
        std::lock_guard lock(m_mutex);
        // Swapping keeps the lock short: callers of track() do not wait for the conversion below.
        tracked.swap(m_tracked);
        // A flush asked for while this one runs is this one.
        m_flushRequested = false;
    }
    // New events get the session and app version of this process; events read from the queue file
    // keep the ones they were stored with.
    for (Tracked &entry : tracked)
        m_pending.append({ m_sessionID, std::move(entry.clientTimestamp),
            m_configuration.appVersion, std::move(entry.eventName), std::move(entry.eventData) });
}

// With A, B and C queued: once A is delivered the file is rewritten with B and C. If B then fails
// all its attempts, the file still holds B and C, the loop ends, and the next flush begins with B.
void TelemetryService::runFlush()
{
    if (m_isFlushing)
        return;
    m_isFlushing = true;
    absorbTracked();
    while (!m_pending.isEmpty() && !m_stop.stop_requested()) {
        // The event stays at the head of the queue until send() is done with it, so a failure
        // needs no reinsertion.
        const Event event = m_pending.first();
        const bool finished = send(event, 0);
        // Events tracked during the upload join the queue before it is written.
        absorbTracked();
        if (!finished) {
            persist();
            break;
        }
        // Removed before the write, so that the file no longer lists it. If the process ends
        // between delivery and this write, a stored copy can be sent again at the next launch.
        m_pending.removeFirst();
        persist();
        absorbTracked();
    }
    m_isFlushing = false;
}

bool TelemetryService::send(const Event &event, int attempt)
{
    HTTPRequest request;
    request.url = m_configuration.endpointURL;
    request.method = "POST";
    request.timeout = 60s;
    // The answer's body is never used; a longer one is no answer of the service.
    request.maximumBodySize = replyLimit;
    try {
        request.body = uploadBody(event, m_configuration.appID);
    } catch (const std::exception &) {
        return false;
    }

    int status = 0;
    try {
        status = m_urlSession->data(request, m_stop).second.statusCode;
    } catch (const std::exception &) {
        return retry(event, attempt);
    }
    if (status >= 200 && status <= 299)
        return true;
    // 408 and 429 ask to come back later; every other 4xx means this event will never be taken.
    if (status >= 400 && status <= 499 && status != 408 && status != 429) {
        logLine(QStringLiteral(
            "Telemetry: dropping event after %1 (likely event_name or schema mismatch)")
                    .arg(status));
        return true;
    }
    return retry(event, attempt);
}

bool TelemetryService::retry(const Event &event, int attempt)
{
    // Attempts count from 0, so attempt 2, the third request, is the last.
    if (attempt > 1)
        return false;
    // With the default unit of 250 ms, attempt 0 pauses 250 * 2 = 500 ms and attempt 1 pauses 250
    // * 4 = 1000 ms.
    pause(m_configuration.retryPauseUnit * (1 << (attempt + 1)));
    return send(event, attempt + 1);
}

void TelemetryService::pause(std::chrono::milliseconds duration)
{
    // The wait releases the mutex, so track() and flush() do not block during a pause.
    std::unique_lock lock(m_mutex);
    // Wakes for tracked events are no reason to end the pause; a stop is.
    m_wake.wait_for(lock, m_stop, duration, [] { return false; });
}

void TelemetryService::loadPending()
{
    // Having no file is normal, as persist() removes it once the queue is empty, so nothing is
    // logged.
    if (!m_configuration.fs->fileExists(m_pendingFile.toLocalFile()))
        return;
    QList<Event> loaded;
    try {
        // Only a regular file of our own: a link could lead anywhere, and a pipe would block.
        loaded = decodeQueue(
            m_configuration.fs->readFile(m_pendingFile, LinkPolicy::doNotFollow).data);
    } catch (const std::exception &error) {
        logLine(QStringLiteral("Telemetry: couldn't load pending events: ") + describe(error));
        // Reading is all or nothing: one invalid record means that no stored event is taken and
        // the queue starts empty.
        return;
    }
    // Stored events are older than those of this launch, so they go in front.
    m_pending = loaded + m_pending;
    std::lock_guard lock(m_mutex);
    // Without this request the loaded events would wait for the next track() or flush() call.
    m_flushRequested = true;
}

// Writes the whole queue each time. A failed write is logged and the events stay in memory, so the
// next call tries again with the complete list.
void TelemetryService::persist()
{
    const QString failure = QStringLiteral("Telemetry: couldn't persist pending events: ");
    try {
        m_configuration.fs->createDirectory(
            m_pendingFile.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash), true);
    } catch (const std::exception &error) {
        logLine(failure + describe(error));
        return;
    }
    // An empty queue is stored as no file at all, which loadPending() takes as nothing to send.
    if (m_pending.isEmpty()) {
        try {
            if (m_configuration.fs->fileExists(m_pendingFile.toLocalFile()))
                m_configuration.fs->removeFile(m_pendingFile);
        } catch (const std::exception &) {
            // Ignored: at worst the next launch sends those delivered events again.
        }
        return;
    }
    try {
        // Complete or not at all, and never through a link planted at the path.
        m_configuration.fs->writeFile(
            encodeQueue(m_pending), m_pendingFile, { LinkPolicy::doNotFollow, std::nullopt });
    } catch (const std::exception &error) {
        logLine(failure + describe(error));
    }
}

// The body is an array holding one record. The app ID comes from the current configuration because
// the queue file does not store it.
QByteArray TelemetryService::uploadBody(const Event &event, const QString &appID)
{
    const QJsonObject payload {
        { QStringLiteral("session_id"), canonical(event.sessionID).toLower() },
        { QStringLiteral("client_timestamp"), event.clientTimestamp },
        { QStringLiteral("app_version"), event.appVersion },
        { QStringLiteral("app_id"), appID },
        { QStringLiteral("event_name"), event.eventName },
        { QStringLiteral("event_data"), toJson(event.eventData) },
    };
    return QJsonDocument(QJsonArray { payload }).toJson(QJsonDocument::Compact);
}

// decodeQueue() looks up exactly these keys, which differ from the upload's, so the two functions
// have to change together.
QByteArray TelemetryService::encodeQueue(const QList<Event> &events)
{
    QJsonArray records;
    for (const Event &event : events)
        records.append(QJsonObject {
            { QStringLiteral("sessionID"), canonical(event.sessionID).toUpper() },
            { QStringLiteral("clientTimestamp"), event.clientTimestamp },
            { QStringLiteral("appVersion"), event.appVersion },
            { QStringLiteral("eventName"), event.eventName },
            { QStringLiteral("eventData"), toJson(event.eventData) },
        });
    return QJsonDocument(records).toJson(QJsonDocument::Compact);
}

QByteArray TelemetryService::rewrittenQueueFile(const QByteArray &data)
{
    return encodeQueue(decodeQueue(data));
}

// Throws at the first problem, so a caller gets the complete list or nothing. The codes are 1 for
// broken JSON, 2 for JSON that is not an array and 3 for an invalid record.
QList<TelemetryService::Event> TelemetryService::decodeQueue(const QByteArray &data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw Error(errorDomain, 1,
            QStringLiteral("The queue file is not valid JSON (%1 at offset %2).")
                .arg(parseError.errorString())
                .arg(parseError.offset));
    if (!document.isArray())
        throw Error(
            errorDomain, 2, QStringLiteral("The queue file does not hold a list of events."));

    QList<Event> events;
    const QJsonArray records = document.array();
    for (qsizetype index = 0; index < records.size(); ++index) {
        // Positions are reported from 1, so a fault in records[0] is reported as "Event 1".
        const auto invalid = [index](const char *key) {
            return Error(errorDomain, 3,
                QStringLiteral("Event %1 of the queue file has no valid “%2”.")
                    .arg(index + 1)
                    .arg(QLatin1String(key)));
        };
        if (!records[index].isObject())
            throw invalid("record");
        const QJsonObject record = records[index].toObject();
        // A missing key reads as undefined and fails the same test as a value of the wrong type;
        // an empty string passes.
        const auto text = [&](const char *key) {
            const QJsonValue value = record.value(QLatin1String(key));
            if (!value.isString())
                throw invalid(key);
            return value.toString();
        };
        Event event;
        // text() rejects a value that is not a string, and the check below rejects a string that
        // does not parse; both give the same message.
        const std::optional<QUuid> sessionID = SessionID::parse(text("sessionID"));
        if (!sessionID)
            throw invalid("sessionID");
        event.sessionID = *sessionID;
        event.clientTimestamp = text("clientTimestamp");
        event.appVersion = text("appVersion");
        event.eventName = text("eventName");
        const QJsonValue eventData = record.value(QLatin1String("eventData"));
        if (!eventData.isObject())
            throw invalid("eventData");
        // The object check above has to come first, because the result is dereferenced untested.
        event.eventData = *JSONValue::fromJson(eventData).as<JSONObject>();
        events.append(std::move(event));
    }
    return events;
}

} // namespace qora
