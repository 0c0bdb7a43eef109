#include "QORAEngine/Services/Telemetry/TelemetryService.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"

#include "tests/Services/Telemetry/TelemetryPrinters.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeKeyValueStore.h"
#include "tests/Support/LocalHTTPServer.h"
#include "tests/Support/SmallVolume.h"
#include "tests/Support/TestSupport.h"

#include <qora/BuildSettings.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <sys/stat.h>
#include <thread>

namespace qora {
namespace {

using namespace std::chrono_literals;
using test::HTTPServerReply;
using test::HTTPServerRequest;
using test::LocalHTTPServer;

constexpr char anonKey[] = "eyJhbGciOiJIUzI1NiJ9.eyJyb2xlIjoiYW5vbiJ9.c2lnbmF0dXJl";
constexpr char endpointPath[] = "/api/database/records/usage_events";

// Collects the service's log lines; every other message goes on to the previous handler.
class LogCapture {
public:
    LogCapture()
    {
        clear();
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(s_previous); }

    static QStringList lines()
    {
        std::lock_guard lock(s_mutex);
        return s_lines;
    }
    static void clear()
    {
        std::lock_guard lock(s_mutex);
        s_lines.clear();
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (message.startsWith(QStringLiteral("Telemetry: "))) {
            std::lock_guard lock(s_mutex);
            s_lines.append(message);
        } else if (s_previous) {
            s_previous(type, context, message);
        }
    }

    static inline std::mutex s_mutex;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};

// Checks everything every upload must be and returns its one payload object.
QJsonObject payloadOf(const HTTPServerRequest &request)
{
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path(), endpointPath);
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("Authorization"), QByteArray("Bearer ") + anonKey);

    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    EXPECT_TRUE(body.isArray()) << request.body.constData();
    EXPECT_EQ(body.array().size(), 1) << request.body.constData();
    const QJsonObject payload = body.array().at(0).toObject();
    QStringList keys = payload.keys();
    keys.sort();
    EXPECT_EQ(keys,
        (QStringList { "app_id", "app_version", "client_timestamp", "event_data", "event_name",
            "session_id" }));
    for (const char *key :
        { "session_id", "client_timestamp", "app_version", "app_id", "event_name" })
        EXPECT_TRUE(payload.value(QLatin1String(key)).isString()) << key;
    EXPECT_TRUE(payload.value("event_data").isObject());

    static const QRegularExpression lowerUUID(
        "\\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\z");
    static const QRegularExpression timestamp(
        "\\A\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z\\z");
    EXPECT_TRUE(lowerUUID.match(payload.value("session_id").toString()).hasMatch())
        << qPrintable(payload.value("session_id").toString());
    EXPECT_TRUE(timestamp.match(payload.value("client_timestamp").toString()).hasMatch())
        << qPrintable(payload.value("client_timestamp").toString());
    EXPECT_EQ(payload.value("app_id").toString(), "vlt-java");
    return payload;
}

QStringList eventNames(const QList<HTTPServerRequest> &requests)
{
    QStringList names;
    for (const HTTPServerRequest &request : requests)
        names.append(payloadOf(request).value("event_name").toString());
    return names;
}

JSONObject eventData(const HTTPServerRequest &request)
{
    return *JSONValue::fromJson(payloadOf(request).value("event_data")).as<JSONObject>();
}

QJsonObject queueRecord(const QString &sessionID, const QString &name, const QJsonObject &data = {})
{
    return QJsonObject { { "sessionID", sessionID },
        { "clientTimestamp", "2024-12-31T23:59:58.123Z" }, { "appVersion", "0.9 (7)" },
        { "eventName", name }, { "eventData", data } };
}

// Answers from a script of statuses, the last one repeated; remembers when each request came.
class Script {
public:
    explicit Script(QList<int> statuses)
        : m_statuses(std::move(statuses))
    {
    }

    LocalHTTPServer::Handler handler()
    {
        return [this](const HTTPServerRequest &) {
            std::lock_guard lock(m_mutex);
            m_arrivals.append(std::chrono::steady_clock::now());
            const int status = m_statuses.size() > 1 ? m_statuses.takeFirst() : m_statuses.first();
            return HTTPServerReply::json("[]", status);
        };
    }
    void setStatuses(QList<int> statuses)
    {
        std::lock_guard lock(m_mutex);
        m_statuses = std::move(statuses);
    }
    QList<std::chrono::steady_clock::time_point> arrivals() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrivals;
    }

private:
    mutable std::mutex m_mutex;
    QList<int> m_statuses;
    QList<std::chrono::steady_clock::time_point> m_arrivals;
};

class TelemetryServiceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    TelemetryService::Configuration configuration(
        const QUrl &endpoint, std::shared_ptr<FileSystemOperating> files = {})
    {
        TelemetryService::Configuration result(
            endpoint, anonKey, "1.2 (45)", "vlt-java",
            [] { return TelemetryService::Configuration::makeURLSession(anonKey); }, store,
            files ? files : fs, queueFile);
        result.retryPauseUnit = 1ms;
        return result;
    }
    QUrl endpoint(const LocalHTTPServer &server) const { return server.url(endpointPath); }

    bool queueFileExists() const { return QFile::exists(queueFile.toLocalFile()); }
    QByteArray queueFileBytes() const
    {
        QFile file(queueFile.toLocalFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QJsonArray queueFileRecords() const
    {
        return QJsonDocument::fromJson(queueFileBytes()).array();
    }
    QStringList queuedNames() const
    {
        QStringList names;
        for (const QJsonValue &record : queueFileRecords())
            names.append(record.toObject().value("eventName").toString());
        return names;
    }
    void writeQueueFile(const QByteArray &bytes) const
    {
        test::writeFile(queueFile.toLocalFile(), bytes);
    }

    LogCapture logs;
    QTemporaryDir folder;
    QUrl queueFile = QUrl::fromLocalFile(folder.filePath("Veltrim/pending-events.json"));
    std::shared_ptr<test::FakeKeyValueStore> store = std::make_shared<test::FakeKeyValueStore>();
    std::shared_ptr<FileSystemOperating> fs = std::make_shared<LiveFileSystem>();
};

TEST_F(TelemetryServiceTest, delivers_events_one_per_request_mirroring_the_queue_until_it_empties)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> seen { 0 };
    QByteArray fileDuringSecondUpload;
    LocalHTTPServer server([&](const HTTPServerRequest &) {
        const int index = seen++;
        if (index == 0)
            released.wait_for(10s); // the second event is tracked while the first is in flight
        if (index == 1)
            fileDuringSecondUpload = queueFileBytes();
        return HTTPServerReply::json("[]", 201);
    });
    TelemetryService service(configuration(endpoint(server)));
    service.track("consent_given");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    const JSONObject data { { "macos_major", 14 }, { "arch", "arm64" }, { "has_homebrew", true } };
    service.track("app_launched", data);
    release.set_value();

    ASSERT_TRUE(
        test::waitUntil([&] { return server.requests().size() == 2 && !queueFileExists(); }));
    const QList<HTTPServerRequest> requests = server.requests();
    EXPECT_EQ(eventNames(requests), (QStringList { "consent_given", "app_launched" }));
    EXPECT_EQ(eventData(requests[0]), JSONObject {});
    EXPECT_EQ(eventData(requests[1]), data);
    const QString sessionID = service.sessionID().toString(QUuid::WithoutBraces);
    for (const HTTPServerRequest &request : requests) {
        EXPECT_EQ(payloadOf(request).value("session_id").toString(), sessionID.toLower());
        EXPECT_EQ(payloadOf(request).value("app_version").toString(), "1.2 (45)");
    }
    EXPECT_EQ(store->string(ProductConfig::current().userDefaultsPrefix + ".session_id"),
        sessionID.toUpper());

    // After the first delivery the file held exactly the second event, identifier in upper case.
    const QJsonArray records = QJsonDocument::fromJson(fileDuringSecondUpload).array();
    ASSERT_EQ(records.size(), 1) << fileDuringSecondUpload.constData();
    const QJsonObject record = records.at(0).toObject();
    QStringList keys = record.keys();
    keys.sort();
    EXPECT_EQ(keys,
        (QStringList { "appVersion", "clientTimestamp", "eventData", "eventName", "sessionID" }));
    EXPECT_EQ(record.value("sessionID").toString(), sessionID.toUpper());
    EXPECT_EQ(record.value("eventName").toString(), "app_launched");
    EXPECT_EQ(record.value("appVersion").toString(), "1.2 (45)");
    EXPECT_EQ(record.value("clientTimestamp").toString(),
        payloadOf(requests[1]).value("client_timestamp").toString());
    EXPECT_FALSE(fileDuringSecondUpload.contains(anonKey));
    EXPECT_EQ(logs.lines(), QStringList());
}

TEST_F(TelemetryServiceTest, a_client_error_drops_the_event_but_408_and_429_are_retried)
{
    const struct {
        int status;
        bool dropped;
    } cases[] = { { 400, true }, { 404, true }, { 410, true }, { 422, true }, { 499, true },
        { 408, false }, { 429, false }, { 500, false }, { 503, false }, { 599, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        logs.clear();
        Script script({ c.status, 200 });
        LocalHTTPServer server(script.handler());
        TelemetryService::Configuration config = configuration(endpoint(server));
        // A dropped event is never retried, so the next one goes out at once: a retry would stall.
        config.retryPauseUnit = c.dropped ? std::chrono::milliseconds(1h) : 1ms;
        TelemetryService service(config);
        service.track("first");
        service.track("second");

        const QStringList expected = c.dropped ? QStringList { "first", "second" }
                                               : QStringList { "first", "first", "second" };
        ASSERT_TRUE(test::waitUntil(
            [&] { return server.requests().size() == expected.size() && !queueFileExists(); }));
        EXPECT_EQ(eventNames(server.requests()), expected);
        EXPECT_EQ(logs.lines(),
            c.dropped ? QStringList { QStringLiteral("Telemetry: dropping event after %1 (likely "
                                                     "event_name or schema mismatch)")
                                          .arg(c.status) }
                      : QStringList());
    }
}

TEST_F(TelemetryServiceTest, three_failed_attempts_keep_the_event_first_until_the_next_track)
{
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Script script({ 503 });
    auto answer = script.handler();
    std::atomic<int> seen { 0 };
    LocalHTTPServer server([&](const HTTPServerRequest &request) {
        if (seen++ == 0)
            released.wait_for(10s);
        return answer(request);
    });
    TelemetryService::Configuration config = configuration(endpoint(server));
    config.retryPauseUnit = 50ms;
    TelemetryService service(config);
    service.track("diagnosis_reached", { { "diagnosis", "D1_NoJDK" } });
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    service.track("chooser_shown"); // queued behind the failing event
    release.set_value();

    // The queue is written once the last attempt has failed: exactly three uploads by then.
    ASSERT_TRUE(test::waitUntil([&] { return queuedNames().size() == 2; }));
    EXPECT_EQ(queuedNames(), (QStringList { "diagnosis_reached", "chooser_shown" }));
    EXPECT_EQ(eventNames(server.requests()),
        (QStringList { "diagnosis_reached", "diagnosis_reached", "diagnosis_reached" }));
    const auto arrivals = script.arrivals();
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_GE(arrivals[1] - arrivals[0], 100ms); // 2 units after the first failure
    EXPECT_GE(arrivals[2] - arrivals[1], 200ms); // 4 units after the second
    EXPECT_FALSE(queueFileBytes().contains(anonKey));

    script.setStatuses({ 200 });
    service.track("remediation_applied");
    ASSERT_TRUE(
        test::waitUntil([&] { return server.requests().size() == 6 && !queueFileExists(); }));
    EXPECT_EQ(eventNames(server.requests()).mid(3),
        (QStringList { "diagnosis_reached", "chooser_shown", "remediation_applied" }));
    EXPECT_EQ(logs.lines(), QStringList());
}

TEST_F(TelemetryServiceTest, a_server_error_then_success_uploads_twice_and_removes_the_event)
{
    Script script({ 503, 200 });
    LocalHTTPServer server(script.handler());
    TelemetryService service(configuration(endpoint(server)));
    service.track("verify_passed");
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 2; }));
    service.track("audit_reached");
    ASSERT_TRUE(
        test::waitUntil([&] { return server.requests().size() == 3 && !queueFileExists(); }));
    EXPECT_EQ(eventNames(server.requests()),
        (QStringList { "verify_passed", "verify_passed", "audit_reached" }));
}

TEST_F(TelemetryServiceTest, a_refused_connection_keeps_the_event_for_the_next_launch)
{
    QUrl unreachable;
    {
        LocalHTTPServer closed([](const HTTPServerRequest &) { return HTTPServerReply {}; });
        unreachable = endpoint(closed);
    }
    QString stampedAt;
    {
        TelemetryService service(configuration(unreachable));
        service.track("nps_shown");
        ASSERT_TRUE(test::waitUntil([&] { return queuedNames() == QStringList { "nps_shown" }; }));
        stampedAt = queueFileRecords().at(0).toObject().value("clientTimestamp").toString();
    }

    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
    TelemetryService nextLaunch(configuration(endpoint(server)));
    ASSERT_TRUE(
        test::waitUntil([&] { return server.requests().size() == 1 && !queueFileExists(); }));
    const QJsonObject payload = payloadOf(server.requests().at(0));
    EXPECT_EQ(payload.value("event_name").toString(), "nps_shown");
    EXPECT_EQ(payload.value("client_timestamp").toString(), stampedAt);
    EXPECT_EQ(logs.lines(), QStringList());
}

TEST_F(TelemetryServiceTest, events_of_an_earlier_launch_go_first_and_keep_their_identifiers)
{
    const QString earlier[] = { "0F8FAD5B-D9CB-469F-A165-70867728950E",
        "7c9e6679-7425-40de-944b-e07fc1f90ae7", "0F8FAD5B-D9CB-469F-A165-70867728950E" };
    writeQueueFile(
        QJsonDocument(QJsonArray {
                          queueRecord(earlier[0], "one", { { "n", 1 } }),
                          queueRecord(earlier[1], "two"),
                          queueRecord(earlier[2], "three", { { "list", QJsonArray { true } } }),
                      })
            .toJson(QJsonDocument::Compact));
    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
    TelemetryService service(configuration(endpoint(server)));
    service.track("four"); // races with the loading of the file, and must still come last

    ASSERT_TRUE(
        test::waitUntil([&] { return server.requests().size() == 4 && !queueFileExists(); }));
    const QList<HTTPServerRequest> requests = server.requests();
    EXPECT_EQ(eventNames(requests), (QStringList { "one", "two", "three", "four" }));
    for (int i = 0; i < 3; ++i) {
        const QJsonObject payload = payloadOf(requests[i]);
        EXPECT_EQ(payload.value("session_id").toString(), earlier[i].toLower());
        EXPECT_EQ(payload.value("client_timestamp").toString(), "2024-12-31T23:59:58.123Z");
        EXPECT_EQ(payload.value("app_version").toString(), "0.9 (7)");
    }
    EXPECT_EQ(eventData(requests[0]), (JSONObject { { "n", 1 } }));
    EXPECT_EQ(eventData(requests[2]), (JSONObject { { "list", JSONValue::Array { true } } }));
    EXPECT_EQ(payloadOf(requests[3]).value("session_id").toString(),
        service.sessionID().toString(QUuid::WithoutBraces).toLower());
    EXPECT_EQ(logs.lines(), QStringList());
}

TEST_F(
    TelemetryServiceTest, an_undecodable_queue_file_is_logged_once_and_replaced_by_the_next_persist)
{
    QJsonObject withoutData = queueRecord("0F8FAD5B-D9CB-469F-A165-70867728950E", "old");
    withoutData.remove("eventData");
    writeQueueFile(QJsonDocument(
        QJsonArray { queueRecord("0F8FAD5B-D9CB-469F-A165-70867728950E", "older"), withoutData })
                       .toJson());
    LocalHTTPServer server(
        [](const HTTPServerRequest &) { return HTTPServerReply::json("[]", 503); });
    TelemetryService service(configuration(endpoint(server)));
    service.track("new");

    ASSERT_TRUE(test::waitUntil([&] { return queuedNames() == QStringList { "new" }; }));
    EXPECT_EQ(eventNames(server.requests()), (QStringList { "new", "new", "new" }));
    ASSERT_EQ(logs.lines().size(), 1);
    EXPECT_TRUE(logs.lines().at(0).startsWith("Telemetry: couldn't load pending events: "));
}

TEST_F(TelemetryServiceTest, any_malformed_queue_file_loads_nothing)
{
    const QByteArray files[] = {
        "not json",
        "{\"sessionID\":\"x\"}",
        "[1]",
        "[{\"sessionID\":\"nope\",\"clientTimestamp\":\"t\",\"appVersion\":\"v\",\"eventName\":"
        "\"old\",\"eventData\":{}}]",
        "[{\"sessionID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"clientTimestamp\":\"t\","
        "\"appVersion\":\"v\",\"eventName\":5,\"eventData\":{}}]",
        "[{\"sessionID\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"clientTimestamp\":\"t\","
        "\"appVersion\":\"v\",\"eventName\":\"old\",\"eventData\":[]}]",
        "[{\"sessionID\":\"{0F8FAD5B-D9CB-469F-A165-70867728950E}\",\"clientTimestamp\":\"t\","
        "\"appVersion\":\"v\",\"eventName\":\"old\",\"eventData\":{}}]",
    };
    for (const QByteArray &bytes : files) {
        SCOPED_TRACE(bytes.constData());
        logs.clear();
        writeQueueFile(bytes);
        LocalHTTPServer server(
            [](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
        TelemetryService service(configuration(endpoint(server)));
        service.track("new");
        ASSERT_TRUE(
            test::waitUntil([&] { return server.requests().size() == 1 && !queueFileExists(); }));
        EXPECT_EQ(eventNames(server.requests()), QStringList { "new" });
        ASSERT_EQ(logs.lines().size(), 1);
        EXPECT_TRUE(logs.lines().at(0).startsWith("Telemetry: couldn't load pending events: "));
    }
}

TEST_F(TelemetryServiceTest, values_keep_their_json_case_through_the_queue_file)
{
    const JSONObject data { { "int", 25 },
        { "big", qint64(9007199254740993) }, // a double would round it
        { "double", 2.5 }, { "bool", true }, { "null", nullptr },
        { "nested", JSONObject { { "list", JSONValue::Array { 1, "a", false } } } } };
    {
        LocalHTTPServer failing(
            [](const HTTPServerRequest &) { return HTTPServerReply::json("", 500); });
        TelemetryService service(configuration(endpoint(failing)));
        service.track("typed", data);
        ASSERT_TRUE(test::waitUntil([&] { return queuedNames() == QStringList { "typed" }; }));
        const QJsonValue stored = queueFileRecords().at(0).toObject().value("eventData");
        EXPECT_EQ(JSONValue::fromJson(stored), JSONValue(data));
    }

    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
    TelemetryService nextLaunch(configuration(endpoint(server)));
    ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
    EXPECT_EQ(eventData(server.requests().at(0)), data);
}

TEST_F(TelemetryServiceTest,
    tracking_from_many_threads_at_once_delivers_every_event_once_in_queue_order)
{
    constexpr int threads = 8;
    constexpr int perThread = 25;
    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
    TelemetryService service(configuration(endpoint(server)));
    {
        std::vector<std::jthread> trackers;
        std::atomic<bool> go { false };
        for (int t = 0; t < threads; ++t)
            trackers.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (int i = 0; i < perThread; ++i)
                    service.track(QStringLiteral("t%1_%2").arg(t).arg(i), { { "i", i } });
            });
        go = true;
    }
    ASSERT_TRUE(test::waitUntil(
        [&] { return server.requests().size() == threads * perThread && !queueFileExists(); },
        60s));

    const QList<HTTPServerRequest> requests = server.requests();
    QSet<QString> names;
    QList<int> nextOfThread(threads, 0);
    QString previousStamp;
    for (const HTTPServerRequest &request : requests) {
        const QJsonObject payload = payloadOf(request);
        const QString name = payload.value("event_name").toString();
        names.insert(name);
        const QStringList parts = name.mid(1).split(u'_');
        ASSERT_EQ(parts.size(), 2) << qPrintable(name);
        const int thread = parts[0].toInt();
        EXPECT_EQ(parts[1].toInt(), nextOfThread[thread]++) << qPrintable(name);
        const QString stamp = payload.value("client_timestamp").toString();
        EXPECT_LE(previousStamp.toStdString(), stamp.toStdString())
            << "timestamps follow the queue";
        previousStamp = stamp;
    }
    EXPECT_EQ(names.size(), threads * perThread);
}

TEST_F(TelemetryServiceTest, stopping_cuts_a_pause_or_an_upload_short_and_keeps_the_event)
{
    const struct {
        const char *what;
        HTTPServerReply reply;
        std::chrono::milliseconds pauseUnit;
    } cases[] = {
        { "during a pause", HTTPServerReply::json("", 503), std::chrono::milliseconds(1h) },
        { "during an upload",
            [] {
                auto r = HTTPServerReply::json("[]");
                r.delay = 1h;
                return r;
            }(),
            1ms },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(queueFile.toLocalFile());
        LocalHTTPServer server([&](const HTTPServerRequest &) { return c.reply; });
        auto config = configuration(endpoint(server));
        config.retryPauseUnit = c.pauseUnit;
        auto service = std::make_unique<TelemetryService>(config);
        service->track("remediation_canceled");
        ASSERT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
        service.reset(); // returns promptly: nothing waits out the hour
        EXPECT_EQ(queuedNames(), QStringList { "remediation_canceled" });
    }
}

TEST_F(TelemetryServiceTest, a_failed_persist_logs_one_line_per_attempt_and_writes_nothing)
{
    const test::FileOperation failing[]
        = { test::FileOperation::stageFile, test::FileOperation::createDirectory };
    for (const test::FileOperation operation : failing) {
        logs.clear();
        auto files = std::make_shared<test::FakeFileSystem>();
        files->failOn(operation);
        LocalHTTPServer server(
            [](const HTTPServerRequest &) { return HTTPServerReply::json("", 503); });
        TelemetryService service(configuration(endpoint(server), files));
        service.track("nps_dismissed");
        ASSERT_TRUE(test::waitUntil([&] { return !logs.lines().isEmpty(); }));
        EXPECT_EQ(server.requests().size(), 3);
        ASSERT_EQ(logs.lines().size(), 1);
        EXPECT_TRUE(logs.lines().at(0).startsWith("Telemetry: couldn't persist pending events: "));
        EXPECT_GT(logs.lines().at(0).size(),
            QStringLiteral("Telemetry: couldn't persist pending events: ").size());
        EXPECT_FALSE(logs.lines().at(0).contains(anonKey));
        EXPECT_FALSE(files->contents(queueFile.toLocalFile()));
    }
}

// Answers that never end, as they are and as a gzip stream that expands without end: each upload
// stops reading at the reply limit, so only a client that reads on could miss the bound, which
// leaves room for the slowest build on a loaded machine.
TEST_F(TelemetryServiceTest, an_answer_beyond_the_reply_limit_counts_as_a_failed_upload)
{
    for (const bool compressed : { false, true }) {
        SCOPED_TRACE(compressed ? "gzip stream without end" : "answer without end");
        QFile::remove(queueFile.toLocalFile());
        LocalHTTPServer server([&](const HTTPServerRequest &) {
            return compressed ? HTTPServerReply::endlessGzippedJSON()
                              : HTTPServerReply::endless(QByteArray(64 * 1024, ' '));
        });
        {
            TelemetryService service(configuration(endpoint(server)));
            service.track("audit_reached");
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    return server.requests().size() == 3
                        && queuedNames() == QStringList { "audit_reached" };
                },
                std::chrono::seconds(60)));
        }
        EXPECT_EQ(logs.lines(), QStringList());
    }
}

// Items planted where the queue file goes: the service reads only a regular file of its own, never
// writes through a link, never blocks on a pipe and never removes a folder.
TEST_F(TelemetryServiceTest, what_stands_at_the_queue_path_is_never_followed_blocked_on_or_removed)
{
    const QString path = queueFile.toLocalFile();
    const QString elsewhere = folder.filePath("elsewhere.json");
    // A queue of someone else's making: none of it may be uploaded.
    const QByteArray planted = QJsonDocument(
        QJsonArray { queueRecord("0F8FAD5B-D9CB-469F-A165-70867728950E", "planted") })
                                   .toJson(QJsonDocument::Compact);
    enum class Item { link, pipe, folder };
    // With 200, a first event is delivered, which empties the queue, and a second one is still in
    // flight when the service stops, which leaves it queued.
    const struct {
        const char *name;
        Item item;
        int status;
        const char *persistLog; // the persist line's reason, or none when the write succeeds
    } cases[] = {
        { "link to a queue elsewhere", Item::link, 503, nullptr },
        { "link, queue emptied", Item::link, 200, nullptr },
        { "pipe", Item::pipe, 503, "isn’t a regular file" },
        { "folder", Item::folder, 503, "it is a folder" },
        { "folder, queue emptied", Item::folder, 200, "it is a folder" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        logs.clear();
        QDir(folder.filePath("Veltrim")).removeRecursively();
        QDir().mkpath(folder.filePath("Veltrim"));
        test::writeFile(elsewhere, planted);
        switch (c.item) {
        case Item::link:
            ASSERT_TRUE(QFile::link(elsewhere, path));
            break;
        case Item::pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
            break;
        case Item::folder:
            test::writeFile(path + "/keep.txt", "the user's");
            break;
        }
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::atomic<int> seen { 0 };
        LocalHTTPServer server([&](const HTTPServerRequest &) {
            if (seen++ == 1 && c.status == 200)
                released.wait_for(10s);
            return HTTPServerReply::json("[]", c.status);
        });
        auto service = std::make_unique<TelemetryService>(configuration(endpoint(server)));
        service->track("new");
        QStringList uploaded { "new", "new", "new" };
        QStringList queued { "new" };
        if (c.status == 200) {
            EXPECT_TRUE(test::waitUntil([&] { return server.requests().size() == 1; }));
            service->track("later");
            uploaded = QStringList { "new", "later" };
            queued = QStringList { "later" };
        }
        const bool sent = test::waitUntil([&] {
            return server.requests().size() == uploaded.size()
                && (c.status == 200 || logs.lines().size() == (c.persistLog ? 2 : 1))
                && (c.status == 200 || c.item != Item::link || queuedNames() == queued);
        });
        auto stopped = std::async(std::launch::async, [&] { service.reset(); });
        if (stopped.wait_for(10s) != std::future_status::ready) {
            QFile unblock(path); // a writer releases a worker blocked in opening the pipe
            unblock.open(QIODevice::WriteOnly);
            ADD_FAILURE() << "the service did not stop";
        }
        stopped.get();
        release.set_value();
        ASSERT_TRUE(sent) << logs.lines().join(u'\n').toStdString();

        EXPECT_EQ(eventNames(server.requests()), uploaded);
        // A refused write is logged each time it is tried.
        const QStringList lines = logs.lines();
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_TRUE(lines.at(0).startsWith("Telemetry: couldn't load pending events: "));
        if (c.persistLog)
            EXPECT_GE(lines.size(), 2) << lines.join(u'\n').toStdString();
        else
            EXPECT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
        for (const QString &line : lines.mid(1)) {
            EXPECT_TRUE(line.startsWith("Telemetry: couldn't persist pending events: "));
            EXPECT_TRUE(line.contains(QString::fromUtf8(c.persistLog))) << line.toStdString();
        }
        QFile other(elsewhere);
        ASSERT_TRUE(other.open(QIODevice::ReadOnly));
        EXPECT_EQ(other.readAll(), planted);
        struct stat status;
        const bool there = ::lstat(QFile::encodeName(path).constData(), &status) == 0;
        switch (c.item) {
        case Item::link:
            ASSERT_TRUE(there);
            EXPECT_TRUE(S_ISREG(status.st_mode));
            EXPECT_EQ(queuedNames(), queued);
            break;
        case Item::pipe:
            EXPECT_TRUE(there && S_ISFIFO(status.st_mode));
            break;
        case Item::folder: {
            QFile kept(path + "/keep.txt");
            ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
            EXPECT_EQ(kept.readAll(), QByteArray("the user's"));
            break;
        }
        }
    }
}

// A full disk at every level, from nothing free to room enough: the queue file of the last launch
// is replaced by the whole new queue or stays as it was, and a failure is logged.
TEST_F(TelemetryServiceTest, every_fill_level_keeps_a_whole_queue_file)
{
    test::SmallVolume volume(96 * 1024);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.unavailableReason().toStdString();
    queueFile = QUrl::fromLocalFile(volume.path() + "/Veltrim/pending-events.json");
    QJsonArray earlier;
    QStringList earlierNames;
    for (int i = 0; i < 20; ++i) {
        earlierNames.append(QStringLiteral("earlier_%1").arg(i));
        earlier.append(queueRecord("0F8FAD5B-D9CB-469F-A165-70867728950E", earlierNames.last(),
            { { "detail", QString(600, u'x') } }));
    }
    const QByteArray oldQueue = QJsonDocument(earlier).toJson(QJsonDocument::Compact);
    ASSERT_GT(oldQueue.size(), 12000);

    int replaced = 0;
    int kept = 0;
    volume.forEachFillLevel([&](qint64 free) {
        logs.clear();
        writeQueueFile(oldQueue);
        volume.leaveFree(free);

        // The first upload waits until the new event is queued, so that the queue the service
        // writes holds all 21 events.
        std::promise<void> tracked;
        std::shared_future<void> trackedDone = tracked.get_future().share();
        std::atomic<int> seen { 0 };
        LocalHTTPServer server([&](const HTTPServerRequest &) {
            if (seen++ == 0)
                trackedDone.wait_for(10s);
            return HTTPServerReply::json("", 503);
        });
        {
            TelemetryService service(configuration(endpoint(server)));
            ASSERT_TRUE(test::waitUntil([&] { return seen == 1; }));
            service.track("new");
            tracked.set_value();
            ASSERT_TRUE(test::waitUntil([&] {
                return server.requests().size() == 3
                    && (queuedNames().size() == 21 || !logs.lines().isEmpty());
            }));
        }

        const QStringList names = queuedNames();
        if (names.size() == 21) {
            ++replaced;
            EXPECT_EQ(names, earlierNames + QStringList { "new" });
            EXPECT_EQ(logs.lines(), QStringList());
        } else {
            ++kept;
            EXPECT_EQ(queueFileBytes(), oldQueue);
            ASSERT_EQ(logs.lines().size(), 1);
            EXPECT_TRUE(
                logs.lines().at(0).startsWith("Telemetry: couldn't persist pending events: "));
            EXPECT_TRUE(logs.lines().at(0).contains("enough space"))
                << logs.lines().at(0).toStdString();
        }
        EXPECT_EQ(volume.entries("Veltrim"), QStringList { "pending-events.json" });
    });
    EXPECT_GT(kept, 0);
    EXPECT_GT(replaced, 0);
}

TEST_F(TelemetryServiceTest,
    without_an_endpoint_or_with_one_the_key_must_not_travel_to_nothing_is_read_written_or_sent)
{
    const struct {
        const char *situation;
        QUrl endpoint;
    } cases[] = {
        { "no endpoint", QUrl() },
        { "plain HTTP to another host", QUrl("http://telemetry.example.com/api/database/records") },
        { "a host that only starts like a loopback address",
            QUrl("http://127.0.0.1.example.com/api/database/records") },
        { "an address outside the loopback range", QUrl("http://128.0.0.1/api/database/records") },
        // Host names to the resolver, which may send them anywhere.
        { "a look-alike of 127.0.0.1", QUrl("http://127.097.0.0/api/database/records") },
        { "another look-alike", QUrl("http://0127.09.0.0/api/database/records") },
        { "another scheme to this machine", QUrl("ftp://127.0.0.1/api/database/records") },
        { "HTTPS without a host", QUrl("https:///api/database/records") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.situation);
        auto files = std::make_shared<test::FakeFileSystem>();
        files->addFile(queueFile.toLocalFile(),
            QJsonDocument(QJsonArray { queueRecord("0F8FAD5B-D9CB-469F-A165-70867728950E", "old") })
                .toJson());
        const QStringList before = files->log();
        bool sessionMade = false;
        TelemetryService::Configuration config(
            c.endpoint, anonKey, "1.2 (45)", "vlt-java",
            [&] {
                sessionMade = true;
                return TelemetryService::Configuration::makeURLSession(anonKey);
            },
            store, files, queueFile);
        {
            TelemetryService service(config);
            service.track("consent_given");
            service.flush();
            EXPECT_TRUE(service.sessionID().isNull());
        }
        EXPECT_EQ(files->log(), before);
        EXPECT_FALSE(store->contains(ProductConfig::current().userDefaultsPrefix + ".session_id"));
        EXPECT_FALSE(sessionMade);
        EXPECT_EQ(logs.lines(), QStringList());
    }
}

TEST_F(TelemetryServiceTest, https_or_plain_http_to_this_machine_switches_the_service_on)
{
    LocalHTTPServer server([](const HTTPServerRequest &) { return HTTPServerReply::json("[]"); });
    const QString port = QString::number(server.port());
    for (const QString &endpoint : { QStringLiteral("https://telemetry.example.com"),
             QStringLiteral("HTTPS://telemetry.example.com"), "http://127.0.0.1:" + port,
             "http://127.1.2.3:" + port, "http://localhost:" + port, "http://[::1]:" + port }) {
        SCOPED_TRACE(endpoint.toStdString());
        std::atomic<bool> sessionMade { false };
        TelemetryService::Configuration config = configuration(QUrl(endpoint + endpointPath));
        config.urlSessionFactory = [&] {
            sessionMade = true;
            return TelemetryService::Configuration::makeURLSession(anonKey);
        };
        TelemetryService service(config);
        EXPECT_FALSE(service.sessionID().isNull());
        EXPECT_TRUE(sessionMade);
    }
    // The receiver on 127.0.0.1 gets the events over plain HTTP, with the key.
    TelemetryService service(configuration(QUrl("http://127.0.0.1:" + port + endpointPath)));
    service.track("consent_given");
    ASSERT_TRUE(test::waitUntil([&] { return !server.requests().isEmpty(); }));
    EXPECT_EQ(eventNames(server.requests()), QStringList { "consent_given" });
    EXPECT_EQ(server.requests().first().header("Authorization"), QByteArray("Bearer ") + anonKey);
}

// Records what reaches the transport under the upload session.
class RecordingTransport : public HTTPFetching {
public:
    std::pair<QByteArray, HTTPResponse> data(const HTTPRequest &request, std::stop_token) override
    {
        requests.append(request);
        HTTPResponse response;
        response.statusCode = 200;
        return { {}, response };
    }
    std::pair<QUrl, HTTPResponse> download(const QUrl &, qint64, std::stop_token) override
    {
        return {};
    }

    QList<HTTPRequest> requests;
};

TEST(TelemetryURLSession, adds_the_upload_headers_and_the_shorter_idle_time_out)
{
    auto transport = std::make_shared<RecordingTransport>();
    const auto session = TelemetryService::Configuration::makeURLSession(anonKey, transport, {});
    for (const auto asked : { std::chrono::milliseconds(60s), std::chrono::milliseconds(5s) }) {
        HTTPRequest request;
        request.method = "POST";
        request.timeout = asked;
        session->data(request, {});
    }
    ASSERT_EQ(transport->requests.size(), 2);
    EXPECT_EQ(transport->requests[0].timeout, 15s);
    EXPECT_EQ(transport->requests[1].timeout, 5s);
    EXPECT_EQ(transport->requests[0].headers,
        (HTTPHeaders { { "Content-Type", "application/json" },
            { "Authorization", QByteArray("Bearer ") + anonKey } }));
}

TEST(TelemetryURLSession, a_transfer_ends_at_either_time_out)
{
    LocalHTTPServer silent([](const HTTPServerRequest &) {
        HTTPServerReply reply;
        reply.delay = 1h; // not a byte comes back
        return reply;
    });
    const TelemetryService::Configuration::SessionTimeouts timeouts[] = {
        { std::chrono::milliseconds(200), std::chrono::milliseconds(1h) }, // idle
        { std::chrono::milliseconds(1h), std::chrono::milliseconds(200) }, // whole transfer
    };
    for (const auto &limits : timeouts) {
        const auto session = TelemetryService::Configuration::makeURLSession(
            anonKey, std::make_shared<LiveHTTPFetcher>(), limits);
        HTTPRequest request;
        request.url = silent.url(endpointPath);
        request.method = "POST";
        try {
            session->data(request, {});
            ADD_FAILURE() << "the silent server answered";
        } catch (const URLError &error) {
            EXPECT_EQ(error.kind(), URLError::Kind::timedOut);
        }
    }
}

TEST(TelemetryConfiguration, the_queue_file_lives_in_application_support_or_the_temporary_folder)
{
    test::FakeFileSystem files;
    const QString support = files.url(SearchPathDirectory::applicationSupport).toLocalFile();
    EXPECT_EQ(TelemetryService::Configuration::defaultPendingFileURL(files, "Veltrim"),
        QUrl::fromLocalFile(QDir(support).filePath("Veltrim/pending-events.json")));
    EXPECT_FALSE(files.isDirectory(QDir(support).filePath("Veltrim")))
        << "made only when first written";

    files.failOn(test::FileOperation::url);
    EXPECT_EQ(TelemetryService::Configuration::defaultPendingFileURL(files, "Veltrim"),
        QUrl::fromLocalFile(QDir(QDir::tempPath()).filePath("Veltrim/pending-events.json")));
}

TEST(TelemetryConfiguration, an_omitted_queue_file_follows_the_product)
{
    auto files = std::make_shared<test::FakeFileSystem>();
    const TelemetryService::Configuration config(QUrl(), "", "", "", {}, nullptr, files);
    EXPECT_EQ(config.pendingFileURL,
        TelemetryService::Configuration::defaultPendingFileURL(
            *files, ProductConfig::current().appSupportDirName));
}

TEST(TelemetryConfiguration, the_app_version_falls_back_per_entry)
{
    using C = TelemetryService::Configuration;
    EXPECT_EQ(C::bundleAppVersion("1.2", "45"), "1.2 (45)");
    EXPECT_EQ(C::bundleAppVersion("", "45"), "0.0 (45)");
    EXPECT_EQ(C::bundleAppVersion("1.2", ""), "1.2 (0)");
    EXPECT_EQ(C::bundleAppVersion("", ""), "0.0 (0)");
#ifndef Q_OS_MACOS
    // Elsewhere the build settings stand in for the bundle; on a Mac a test program has none.
    EXPECT_EQ(C::bundleAppVersion(), C::bundleAppVersion(build::appVersion, build::buildNumber));
#endif
}

TEST(TelemetryConfiguration, the_live_endpoint_is_the_records_path_of_the_configured_host)
{
    const TelemetryService::Configuration &live = TelemetryService::Configuration::live();
    EXPECT_EQ(&live, &TelemetryService::Configuration::live());
    EXPECT_EQ(live.appID, ProductConfig::current().appID);
    EXPECT_EQ(live.anonKey, QString::fromUtf8(build::telemetryAnonKey));
    if (QByteArray(build::telemetryEndpoint).isEmpty()) {
        EXPECT_TRUE(live.endpointURL.isEmpty());
    } else {
        EXPECT_EQ(live.endpointURL.path(), endpointPath);
    }
    EXPECT_TRUE(live.pendingFileURL.toLocalFile().endsWith(
        ProductConfig::current().appSupportDirName + "/pending-events.json"));
}

} // namespace
} // namespace qora
