#pragma once

#include "QORAEngine/Services/Platform/FileSystemOperating.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Services/Platform/KeyValueStoring.h"
#include "QORAEngine/Services/Telemetry/JSONValue.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace qora {

/**
 * Queues anonymous usage events, mirrors the queue to a JSON file and uploads the events one at a
 * time, oldest first, with two retries.
 *
 * Threading: the service is an actor. `track()` and `flush()` may be called from any thread; they
 * only hand their request to the service's own worker thread and return at once. That worker alone
 * touches the queue, the in-flight flag and the queue file. It reads the queue file before anything
 * else, so events stored by an earlier launch go first and are never overwritten unread.
 *
 * A service whose configuration has no endpoint, or one the access key must not travel to (any
 * but HTTPS, or plain HTTP to this machine), is switched off: it starts no worker, reads and
 * writes nothing, and `track()` does nothing.
 */
class TelemetryService {
public:
    struct Configuration {
        using URLSessionFactory = std::function<std::shared_ptr<HTTPFetching>()>;

        // Without `pendingFileURL`, the queue file goes where defaultPendingFileURL() puts it for
        // `fs` and the current product.
        Configuration(QUrl endpointURL, QString anonKey, QString appVersion, QString appID,
            URLSessionFactory urlSessionFactory, std::shared_ptr<KeyValueStoring> kvStore,
            std::shared_ptr<FileSystemOperating> fs,
            std::optional<QUrl> pendingFileURL = std::nullopt);

        QUrl endpointURL; // empty, or neither HTTPS nor loopback HTTP: telemetry is switched off
        QString anonKey; // sent only as the bearer token of each upload
        QString appVersion;
        QString appID;
        URLSessionFactory urlSessionFactory; // called once per service, on any thread
        std::shared_ptr<KeyValueStoring> kvStore;
        std::shared_ptr<FileSystemOperating> fs;
        QUrl pendingFileURL;
        // The pause after a failed attempt n (0 or 1) is 2^(n + 1) units: 0.5 s, then 1 s.
        std::chrono::milliseconds retryPauseUnit { 250 };

        // The configuration of this build, made once on first use (thread-safe). Without a
        // telemetry endpoint in the build settings its endpoint is empty.
        static const Configuration &live();
        struct SessionTimeouts {
            std::chrono::milliseconds request { 15'000 }; // no byte moved for this long
            std::chrono::milliseconds resource { 30'000 }; // the whole transfer
        };
        // An HTTP session over libcurl that adds "Content-Type: application/json" and the bearer
        // token to every request and bounds each transfer by the session's time-outs.
        static std::shared_ptr<HTTPFetching> makeURLSession(const QString &anonKey);
        // The same over another transport, with other time-outs.
        static std::shared_ptr<HTTPFetching> makeURLSession(const QString &anonKey,
            std::shared_ptr<HTTPFetching> transport, SessionTimeouts timeouts);
        // "<Application Support>/<appSupportDirName>/pending-events.json", the temporary folder
        // standing in when Application Support cannot be found or made.
        static QUrl defaultPendingFileURL(
            FileSystemOperating &fs, const QString &appSupportDirName);
        // "<version> (<build>)" of the main bundle (on macOS its Info.plist, elsewhere the build
        // settings it is made from).
        static QString bundleAppVersion();
        // Empty entries count as missing: "0.0" and "0" take their place.
        static QString bundleAppVersion(const QString &shortVersion, const QString &buildVersion);
    };

    explicit TelemetryService(Configuration configuration);
    // Stops the worker: an upload in flight is cancelled, a pause cut short. Queued events that
    // were not yet written to the queue file are lost, as at any other quit.
    ~TelemetryService();
    TelemetryService(const TelemetryService &) = delete;
    TelemetryService &operator=(const TelemetryService &) = delete;

    // The one service of the process, made on first use from Configuration::live() (thread-safe).
    static TelemetryService &shared();
    // Makes shared() build its service from `makeConfiguration` instead, called at its first use:
    // for a program that reports elsewhere (the application under test, to a receiver on this
    // machine). Call first thing in main(), before any thread uses telemetry.
    static void configureShared(std::function<Configuration()> makeConfiguration);

    const Configuration &configuration() const { return m_configuration; }
    // Nil when telemetry is switched off.
    const QUuid &sessionID() const { return m_sessionID; }

    // Queues one event, time-stamped now, and starts an upload of the queue. Never blocks on
    // delivery and never fails.
    void track(const QString &name, const JSONObject &data = {});
    // Starts an upload of the queue unless one is running.
    void flush();

    // A queue file's bytes read and written again as the service would rewrite them; throws
    // qora::Error when they do not read. Pure: the reader's entry point for checks on any bytes.
    static QByteArray rewrittenQueueFile(const QByteArray &data);

private:
    struct Event {
        QUuid sessionID;
        QString clientTimestamp;
        QString appVersion;
        QString eventName;
        JSONObject eventData;
    };

    // What track() hands to the worker.
    struct Tracked {
        QString clientTimestamp;
        QString eventName;
        JSONObject eventData;
    };

    // Everything below runs on the worker thread only.
    void run(std::stop_token stop);
    void absorbTracked();
    void runFlush();
    bool send(const Event &event, int attempt);
    bool retry(const Event &event, int attempt);
    void loadPending();
    void persist();
    void pause(std::chrono::milliseconds duration);

    static QByteArray uploadBody(const Event &event, const QString &appID);
    static QByteArray encodeQueue(const QList<Event> &events);
    static QList<Event> decodeQueue(const QByteArray &data);

    const Configuration m_configuration;
    const bool m_enabled;
    QUuid m_sessionID;
    QUrl m_pendingFile;
    std::shared_ptr<HTTPFetching> m_urlSession;

    // Shared between callers and the worker.
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    QList<Tracked> m_tracked;
    bool m_flushRequested = false;

    // Worker only.
    QList<Event> m_pending;
    bool m_isFlushing = false;
    std::stop_token m_stop;

    std::jthread m_worker; // last: starts once everything above exists, stops first
};

} // namespace qora
