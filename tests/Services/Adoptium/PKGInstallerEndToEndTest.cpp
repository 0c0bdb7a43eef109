// Whole installer runs over a real socket, real files and (for the installer step) real children.

#include "QORAEngine/Services/Adoptium/PKGInstaller.h"

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "tests/Services/Adoptium/InstallerEvents.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/LocalHTTPServer.h"
#include "tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <signal.h>

namespace qora {
namespace {

using test::drain;
using test::FakeProcessRunner;
using test::HTTPServerReply;
using test::HTTPServerRequest;
using test::Latch;
using test::LocalHTTPServer;
using Event = PKGInstaller::Event;
using Strings = std::vector<std::string>;

// Each run in the tests passes this text to install(), and the expected osascript statement is
// built from it again, so both sides stay equal when the wording changes.
const QString prompt
    = QStringLiteral("Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/");

// The real file system with the user's Caches folder moved into the test's own folder.
class TemporaryCachesFileSystem : public LiveFileSystem {
public:
    explicit TemporaryCachesFileSystem(QString caches)
        : m_caches(std::move(caches))
    {
    }
    QUrl url(SearchPathDirectory directory) override
    {
        // Just the caches folder is redirected. A request for another directory still gets the
        // live location, outside the test's folder.
        if (directory != SearchPathDirectory::caches)
            return LiveFileSystem::url(directory);
        // mkpath() also creates missing parents and succeeds when the folder already exists, so
        // repeated calls do no harm.
        QDir().mkpath(m_caches);
        // The slash at the end marks the URL as a folder. Without it, resolving a relative name
        // against the URL would replace the last part of the path instead of adding to it.
        return QUrl::fromLocalFile(m_caches + u'/');
    }

private:
    QString m_caches;
};

// Counts the HTTP calls in flight, so a test can see a cancelled transfer actually end.
class CountingHTTP : public HTTPFetching {
public:
    explicit CountingHTTP(std::shared_ptr<HTTPFetching> inner)
        : m_inner(std::move(inner))
    {
    }
    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop) override
    {
        // The scope needs a name: an unnamed temporary would be destroyed at the end of its own
        // statement, and the count would be back down before the transfer began.
        const Scope scope(m_inFlight);
        return m_inner->data(request, stop);
    }
    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop) override
    {
        // Uses the same counter as data(), so inFlight() reaches 0 only when neither a lookup nor
        // a download is running.
        const Scope scope(m_inFlight);
        return m_inner->download(url, maximumSize, stop);
    }
    int inFlight() const { return m_inFlight.load(); }

private:
    // Ties the count to a block. The destructor also runs when the inner call throws, so a
    // transfer that ends in an exception is counted as ended too.
    struct Scope {
        explicit Scope(std::atomic<int> &count)
            : count(count)
        {
            // Inside the constructor the name means the parameter, not the member. Both refer to
            // the same atomic, so the caller's counter goes up.
            ++count;
        }
        ~Scope() { --count; }
        std::atomic<int> &count;
    };
    std::shared_ptr<HTTPFetching> m_inner;
    // Atomic because a test polls it from its own thread while a transfer may still be running on
    // another.
    std::atomic<int> m_inFlight { 0 };
};

// Runs a stand-in script wherever osascript is asked for, through the live runner.
class StandInRunner : public ProcessRunning {
public:
    explicit StandInRunner(QString script)
        : m_script(std::move(script))
    {
    }
    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
        std::stop_token stop) override
    {
        return m_live.run(executable, arguments, environment, timeLimit, std::move(stop));
    }
    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment) override
    {
        // Compares the whole path with the installer's own constant. Other executables pass
        // through unchanged.
        const bool osascript = executable == QLatin1String(PKGInstaller::osascriptPath);
        // The arguments are handed over untouched, so the script finds in $1 and $2 exactly what
        // osascript would have received, with the statement in $2.
        return m_live.stream(osascript ? m_script : executable, arguments, environment);
    }

private:
    QString m_script;
    LiveProcessRunner m_live;
};

// Builds the same 262161 bytes on each call, so size and digest are known before a run. Byte 0 is
// 0 and byte 1 is the low byte of 7919 >> 3 = 989, which is 221. The varying content lets a lost
// or misplaced piece change the digest.
QByteArray packageBytes()
{
    // The buffer starts uninitialized, so the loop below must write every position.
    QByteArray bytes(256 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7919) >> 3);
    return bytes;
}

// toHex() gives 64 lower-case digits. The tests rely on both: they change the case, or cut or add
// one digit, to make other published checksums.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Joins a PKGInstaller to a local server, a cache folder of its own and a scripted osascript. A
// run asks answer() for the lookup and then for the package, writes the file below root and ends
// in the fake installer step. GoogleTest builds a new fixture for each test, so responders, files
// and recorded calls do not carry over.
class PKGInstallerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test goes on without its
        // folder.
        ASSERT_TRUE(root.isValid());
        // Fixed so that the query, the package's file name and the error texts do not depend on
        // the machine that runs the tests.
        installer.architecture = QStringLiteral("aarch64");
        installer.adoptium.baseURL = server.url(QStringLiteral("/"));
        osascript->onStream(FakeProcessRunner::executable(QStringLiteral("/usr/bin/osascript")),
            [this](const test::ProcessCall &, FakeProcessRunner::Continuation continuation,
                std::shared_ptr<test::FakeCancellation>) {
                // Reads the package at the moment the installer step starts. This is the last
                // chance to see it, because the run removes the file afterwards.
                packageAtInstall = readFile(package);
                continuation.yield(ProcessStreamEvent::line(
                    QStringLiteral("installer: The install was successful.")));
                // The exit status comes after the output line and before finish(), in the order a
                // real child would produce them. Status 0 is what lets the run end in "completed".
                continuation.yield(ProcessStreamEvent::exited(0));
                continuation.finish();
            });
    }

    // An empty optional means the file could not be opened, which keeps a missing file apart from
    // an empty one.
    static std::optional<QByteArray> readFile(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return file.readAll();
    }

    // What the release service answers: one asset pointing at `link` (this server's package
    // unless given), with the package's true size unless another one (or none) is given.
    QByteArray assetReply(const QByteArray &checksum,
        std::optional<std::optional<qint64>> size = {}, const QByteArray &link = {}) const
    {
        // The two layers of optional give three cases. An empty outer one states the true size,
        // 262161; an outer one holding a number states that number; an outer one holding an empty
        // inner one leaves the field out. A bare std::nullopt empties the outer layer and so
        // states the true size: pass std::optional<qint64>() to omit it.
        const std::optional<qint64> stated = size.value_or(bytes.size());
        return R"([{"binary":{"installer":{"link":")"
            + (link.isEmpty() ? server.url(QStringLiteral("/download/temurin.pkg")).toEncoded()
                              : link)
            + R"(","checksum":")" + checksum
            + R"(","name":"OpenJDK25U-jdk_aarch64_mac_hotspot.pkg")"
            + (stated ? R"(,"size":)" + QByteArray::number(*stated) : QByteArray())
            + R"(}},"release_name":"jdk-25+36"}])";
    }

    using Responder = std::function<HTTPServerReply(const HTTPServerRequest &)>;
    // The server's threads read these while a run is going on; set them only between runs.
    void setLookup(Responder responder)
    {
        std::lock_guard lock(responders);
        lookup = std::move(responder);
    }
    void setDownload(Responder responder)
    {
        std::lock_guard lock(responders);
        download = std::move(responder);
    }

    // Chooses the reply by path alone; the query is not part of the comparison. A responder set by
    // the test comes first, and without one the reply is a valid asset or the intact package.
    HTTPServerReply answer(const HTTPServerRequest &request)
    {
        // The responders are copied under the lock and called after it is released. Some of them
        // wait on a latch for seconds, and holding the mutex that long would block other requests.
        // The locals hide the members of the same name, hence the this-> below.
        Responder lookup, download;
        {
            std::lock_guard lock(responders);
            lookup = this->lookup;
            download = this->download;
        }
        if (request.path() == "/v3/assets/latest/25/hotspot")
            return lookup ? lookup(request) : HTTPServerReply::json(assetReply(sha256(bytes)));
        if (request.path() == "/download/temurin.pkg")
            return download ? download(request) : HTTPServerReply { 200, {}, bytes, {}, {}, false };
        // An unexpected address gets a 404, so a wrongly built URL shows up as a failed run.
        return HTTPServerReply { 404, {}, {}, {}, {}, false };
    }

    // Tests poll this with waitUntil() instead of checking once, because the end of the event
    // stream is not taken as proof that the file has already been removed.
    bool packageGone() const { return !QFile::exists(package); }
    // A cache folder that was never created also gives an empty list, so "no entries" holds
    // whether or not the run got as far as creating it.
    QStringList cacheEntries() const
    {
        return QDir(cacheFolder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
    }
    QStringList osascriptCalls() const
    {
        QStringList statements;
        // Argument 1 is the statement. value() gives an empty string when a call has fewer
        // arguments, so such a call fails the comparison instead of reading past the end of the
        // list.
        for (const test::ProcessCall &call : osascript->calls())
            statements.append(call.arguments.value(1));
        return statements;
    }

    // The order of the members matters. The paths below are computed from root, so it must be
    // built first, and since destruction runs backwards the folder is deleted after the installer
    // and the server are gone.
    QTemporaryDir root;
    const QString cacheFolder = root.filePath(QStringLiteral("Caches/Veltrim"));
    // This must match the path the installer derives from the caches folder, the Java version and
    // the architecture set in SetUp(). The tests look for the file here and expect this path in
    // statements and errors.
    const QString package = cacheFolder + QStringLiteral("/temurin-25-aarch64.pkg");
    const QByteArray bytes = packageBytes();
    // The one progress event these tests expect, with everything received: "downloading
    // 262161/262161".
    const std::string downloaded
        = "downloading " + std::to_string(bytes.size()) + "/" + std::to_string(bytes.size());
    // Stays empty until the fake osascript is called, so comparing it with the package bytes also
    // fails when the installer step never ran or found no file.
    std::optional<QByteArray> packageAtInstall;

    std::mutex responders;
    Responder lookup;
    Responder download;
    // Declared after the mutex and the responders because its callback uses them: they exist
    // before the server can call answer() and are destroyed after it.
    LocalHTTPServer server { [this](const HTTPServerRequest &request) { return answer(request); } };

    // The installer and its AdoptiumAPI share this one object, so the count covers the lookup as
    // well as the download.
    std::shared_ptr<CountingHTTP> http
        = std::make_shared<CountingHTTP>(std::make_shared<LiveHTTPFetcher>());
    std::shared_ptr<FakeProcessRunner> osascript = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<FileSystemOperating> fs
        = std::make_shared<TemporaryCachesFileSystem>(root.filePath(QStringLiteral("Caches")));
    PKGInstaller installer { osascript, http, fs, AdoptiumAPI(http) };
};

TEST_F(PKGInstallerEndToEnd, a_successful_run_downloads_verifies_installs_and_removes_the_package)
{
    const Strings events = drain(installer.install(25, prompt));

    EXPECT_EQ(events, (Strings { "fetching", downloaded, "verifying", "installing", "completed" }));

    const QList<HTTPServerRequest> requests = server.requests();
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].method, QByteArray("GET"));
    EXPECT_EQ(requests[0].target,
        QByteArray("/v3/assets/latest/25/hotspot?architecture=aarch64&image_type=jdk&os=mac"));
    EXPECT_EQ(requests[0].header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(requests[1].target, QByteArray("/download/temurin.pkg"));

    EXPECT_EQ(osascriptCalls(), QStringList { PKGInstaller::installerStatement(package, prompt) });
    EXPECT_EQ(packageAtInstall, std::optional<QByteArray>(bytes))
        << "the installer saw no intact package";
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
    EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(u' ').toStdString();
}

TEST_F(PKGInstallerEndToEnd, an_upper_case_published_checksum_matches)
{
    // The locally computed digest is in lower case, so this run can complete only if the
    // comparison ignores case.
    setLookup([&](const HTTPServerRequest &) {
        return HTTPServerReply::json(assetReply(sha256(bytes).toUpper()));
    });
    EXPECT_EQ(drain(installer.install(25, prompt)),
        (Strings { "fetching", downloaded, "verifying", "installing", "completed" }));
}

TEST_F(PKGInstallerEndToEnd, an_old_package_of_the_same_name_is_replaced)
{
    test::writeFile(package, "left over from an earlier run");
    EXPECT_EQ(drain(installer.install(25, prompt)).back(), "completed");
    // Equality with the full bytes shows that the old content was neither kept nor added to.
    EXPECT_EQ(packageAtInstall, std::optional<QByteArray>(bytes));
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
}

TEST_F(PKGInstallerEndToEnd, slow_answers_raise_one_slow_response_per_step_before_the_next_event)
{
    struct Case {
        const char *name;
        bool slowLookup;
        bool slowDownload;
        Strings start;
    };
    // The start lists hold just the first events of a run. The last event and the total number of
    // warnings are checked separately below.
    const Case cases[] = {
        { "slow lookup", true, false, { "fetching", "slowResponse", downloaded, "verifying" } },
        { "slow download", false, true, { "fetching", "slowResponse", downloaded, "verifying" } },
        { "both slow", true, true,
            { "fetching", "slowResponse", "slowResponse", downloaded, "verifying" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A step that is meant to be slow gets a limit of 20 milliseconds and the other one 60
        // seconds, so a warning can come only from the intended step.
        installer.lookupWatchdog
            = c.slowLookup ? std::chrono::milliseconds(20) : std::chrono::seconds(60);
        installer.downloadWatchdog
            = c.slowDownload ? std::chrono::milliseconds(20) : std::chrono::seconds(60);
        // A slow step's server holds its answer back until the consumer has seen the warning.
        auto slowSeen = std::make_shared<std::atomic<int>>(0);
        // Shared pointers, because the responders stay set in the fixture after this pass of the
        // loop; their copies keep the latches alive.
        auto firstWarning = std::make_shared<Latch>();
        auto secondWarning = std::make_shared<Latch>();
        // Capturing by value also copies the case that c refers to, so the responder does not
        // depend on the loop variable.
        setLookup([=, this](const HTTPServerRequest &) {
            if (c.slowLookup) {
                EXPECT_TRUE(firstWarning->wait());
            }
            return HTTPServerReply::json(assetReply(sha256(bytes)));
        });
        setDownload([=, this](const HTTPServerRequest &) {
            if (c.slowDownload) {
                // With both steps slow, the first warning belongs to the lookup, so the download
                // must wait for the second. With only the download slow, its warning is the first
                // one.
                EXPECT_TRUE((c.slowLookup ? secondWarning : firstWarning)->wait());
            }
            return HTTPServerReply { 200, {}, bytes, {}, {}, false };
        });

        const Strings events = drain(installer.install(25, prompt), [=](const Event &event) {
            // The count is raised before it is compared. In the "both slow" case the first warning
            // makes it 1 and releases the lookup; the next makes it 2 and releases the download.
            if (std::holds_alternative<Event::SlowResponse>(event.value))
                (++*slowSeen == 1 ? firstWarning : secondWarning)->open();
            return true;
        });

        // Fatal, because the next line takes that many events from the front and would run past
        // the end of a shorter list.
        ASSERT_GE(events.size(), c.start.size()) << ::testing::PrintToString(events);
        EXPECT_EQ(Strings(events.begin(), events.begin() + qsizetype(c.start.size())), c.start);
        EXPECT_EQ(events.back(), "completed");
        // Counts over the whole run, so an extra warning after the compared start is caught as
        // well.
        EXPECT_EQ(std::count(events.begin(), events.end(), "slowResponse"),
            int(c.slowLookup) + int(c.slowDownload));
    }
}

TEST_F(PKGInstallerEndToEnd, lookup_replies_without_a_usable_asset_end_the_run_before_any_download)
{
    const QByteArray noInstaller = R"([{"binary":{"installer":null},"release_name":"r"}])";
    struct Case {
        const char *name;
        HTTPServerReply reply;
        std::string message;
    };
    const auto json = [](const QByteArray &body, int status = 200) {
        return HTTPServerReply::json(body, status);
    };
    const std::string wrongShape
        = "The data couldn’t be read because it isn’t in the correct format.";
    // A valid reply followed by white space without end, as is and as a small compressed stream.
    HTTPServerReply endless = json(assetReply(sha256(bytes)));
    endless.endlessPiece = QByteArray(64 * 1024, ' ');
    const std::string tooLarge = "The server’s reply is too large (more than 4 MB).";
    // Each reply is wrong in one respect. The 404 carries a valid asset, so only its status can
    // end the run, and the bad links come with a correct checksum. Lengths 63 and 65 enclose the
    // accepted 64 from both sides.
    const Case cases[] = {
        { "a reply that never ends", endless, tooLarge },
        { "a gzip stream that never ends", HTTPServerReply::endlessGzippedJSON(), tooLarge },
        { "404", json(assetReply(sha256(bytes)), 404),
            "The Adoptium release service answered with HTTP status 404." },
        { "204", HTTPServerReply { 204, {}, {}, {}, {}, false },
            "The Adoptium release service answered with HTTP status 204." },
        { "500", json("{}", 500), "The Adoptium release service answered with HTTP status 500." },
        { "object instead of list", json(R"({"binary":{},"release_name":"r"})"), wrongShape },
        { "not JSON", json("<html>maintenance</html>"), wrongShape },
        { "empty list", json("[]"), "No installer asset for Java 25 on aarch64" },
        { "missing installer", json(noInstaller), "No installer asset for Java 25 on aarch64" },
        { "checksum of 63", json(assetReply(sha256(bytes).left(63))),
            "Unexpected checksum format from Adoptium (63 chars)" },
        { "checksum of 65", json(assetReply(sha256(bytes) + "0")),
            "Unexpected checksum format from Adoptium (65 chars)" },
        { "plain http elsewhere",
            json(
                R"([{"binary":{"installer":{"link":"http://downloads.example.net/t.pkg","checksum":")"
                + sha256(bytes) + R"(","name":"t.pkg"}},"release_name":"r"}])"),
            "Invalid installer URL from Adoptium" },
        // Look-alikes of this machine's address that the resolver would look up as host names.
        { "plain http to a look-alike of 127.0.0.1",
            json(assetReply(sha256(bytes), {},
                "http://127.097.0.0:" + QByteArray::number(server.port()) + "/download/t.pkg")),
            "Invalid installer URL from Adoptium" },
        { "plain http to another look-alike",
            json(assetReply(sha256(bytes), {},
                "http://0127.09.0.0:" + QByteArray::number(server.port()) + "/download/t.pkg")),
            "Invalid installer URL from Adoptium" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setLookup([reply = c.reply](const HTTPServerRequest &) { return reply; });
        // The server keeps its requests across the cases, so the check is on the increase: exactly
        // one more, the lookup itself.
        const qsizetype before = server.requests().size();

        // No package file exists yet at this stage, which is why the message ends in "(pkg: n/a)".
        EXPECT_EQ(drain(installer.install(25, prompt)),
            (Strings { "fetching", "error: " + c.message + " (pkg: n/a)" }));
        EXPECT_EQ(server.requests().size(), before + 1) << "something was downloaded";
    }
    EXPECT_TRUE(osascriptCalls().isEmpty());
}

TEST_F(
    PKGInstallerEndToEnd, a_checksum_mismatch_names_both_digests_and_the_package_which_is_removed)
{
    // A well-formed digest of other content. It passes the format check, so the run gets as far as
    // comparing the digests after the download.
    const QByteArray published = sha256("another package");
    setLookup(
        [&](const HTTPServerRequest &) { return HTTPServerReply::json(assetReply(published)); });

    const Strings events = drain(installer.install(25, prompt));

    EXPECT_EQ(events,
        (Strings { "fetching", downloaded, "verifying",
            "error: Checksum mismatch (expected " + published.toStdString() + ", got "
                + sha256(bytes).toStdString() + ") (pkg: " + package.toStdString() + ")" }));
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
    EXPECT_TRUE(osascriptCalls().isEmpty());
}

// A download that passes the size the release service states, or the fixed ceiling when it states
// none, is stopped right there; nothing of it stays on disk.
TEST_F(
    PKGInstallerEndToEnd, a_download_beyond_the_stated_size_or_the_ceiling_is_stopped_and_removed)
{
    // An empty folder made the temporary directory for this test, so a partial download left there
    // can be seen.
    const QTemporaryDir downloads;
    const QByteArray savedTemp = qgetenv("TMPDIR");
    // Runs on each way out of the test. Declared after the folder, it is destroyed before it, so
    // TMPDIR is set back before the folder is deleted.
    const auto restoreTemp = qScopeGuard([&] { qputenv("TMPDIR", savedTemp); });
    qputenv("TMPDIR", QFile::encodeName(downloads.path()));
    // 1048576 bytes, well above the package's 262161, so the size limit in force can be told from
    // the number in the error text.
    installer.maximumPackageSize = 1 << 20;
    const auto endless = [](const HTTPServerRequest &) {
        return HTTPServerReply::endless(QByteArray(64 * 1024, 'p'));
    };
    const auto finite = [&](const HTTPServerRequest &) {
        return HTTPServerReply { 200, {}, bytes, {}, {}, false };
    };
    const std::string size = std::to_string(bytes.size());
    // The smaller limit wins and the message names it. A stated 262161 is below the ceiling and is
    // reported as Adoptium's; a stated 1 << 40 is above it, so the ceiling of 1048576 is reported.
    // The case of one byte too many states 262160 and sends 262161, which tests the exact edge.
    const struct {
        const char *name;
        std::optional<qint64> stated;
        Responder download;
        std::string error;
    } cases[] = {
        { "a server that never ends", bytes.size(), endless,
            "The package is larger than the " + size + " bytes Adoptium states" },
        { "a gzip stream that never ends", bytes.size(),
            [](const HTTPServerRequest &) { return HTTPServerReply::endlessGzippedJSON(); },
            "The package is larger than the " + size + " bytes Adoptium states" },
        { "one byte more than stated", bytes.size() - 1, finite,
            "The package is larger than the " + std::to_string(bytes.size() - 1)
                + " bytes Adoptium states" },
        { "no stated size, a server that never ends", std::nullopt, endless,
            "The package is larger than 1048576 bytes" },
        { "a stated size beyond the ceiling", qint64(1) << 40, endless,
            "The package is larger than 1048576 bytes" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setLookup([&](const HTTPServerRequest &) {
            // c.stated becomes the inner optional here, so std::nullopt in the table leaves the
            // size field out instead of standing for the true size.
            return HTTPServerReply::json(assetReply(sha256(bytes), c.stated));
        });
        setDownload(c.download);

        EXPECT_EQ(drain(installer.install(25, prompt)),
            (Strings {
                "fetching", "error: " + c.error + "; the download was stopped. (pkg: n/a)" }));
        EXPECT_TRUE(cacheEntries().isEmpty()) << cacheEntries().join(u' ').toStdString();
        EXPECT_EQ(QDir(downloads.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList());
    }
    // Without a stated size, a package within the ceiling is taken.
    setLookup([&](const HTTPServerRequest &) {
        // An outer optional holding an empty inner one: the reply has no size field. The progress
        // event still shows a total, so that number does not depend on the release data.
        return HTTPServerReply::json(assetReply(sha256(bytes), std::optional<qint64>()));
    });
    setDownload(finite);
    EXPECT_EQ(drain(installer.install(25, prompt)),
        (Strings { "fetching", downloaded, "verifying", "installing", "completed" }));
    // One call for the whole test: the last run made it, and the stopped downloads never reached
    // the installer step.
    EXPECT_EQ(osascriptCalls().size(), 1);
}

TEST_F(PKGInstallerEndToEnd, a_failed_download_status_reports_the_download_error)
{
    setDownload([](const HTTPServerRequest &) {
        return HTTPServerReply { 404, {}, "not here", {}, {}, false };
    });
    EXPECT_EQ(drain(installer.install(25, prompt)),
        (Strings { "fetching", "error: Adoptium download HTTP error (pkg: n/a)" }));
    EXPECT_TRUE(cacheEntries().isEmpty());
}

TEST_F(PKGInstallerEndToEnd, a_lookup_that_outlasts_its_time_out_reports_the_time_out_text)
{
    // Far shorter than the server's delay of 30 seconds, so the time-out is certain to come before
    // the reply.
    installer.adoptium.requestTimeout = std::chrono::milliseconds(200);
    setLookup([&](const HTTPServerRequest &) {
        HTTPServerReply reply = HTTPServerReply::json(assetReply(sha256(bytes)));
        reply.delay = std::chrono::seconds(30); // ends early when the server stops
        return reply;
    });
    // The text is fixed: it speaks of 20 seconds although the limit here is 200 milliseconds, and
    // it has no "(pkg: ...)" ending.
    EXPECT_EQ(drain(installer.install(25, prompt)),
        (Strings { "fetching",
            "error: Adoptium didn't respond within 20 seconds. Try again in a "
            "moment, or use Other Java install methods." }));
}

TEST_F(PKGInstallerEndToEnd, stopping_the_consumer_during_the_download_ends_the_transfer)
{
    Latch downloadStarted;
    setDownload([&](const HTTPServerRequest &) {
        downloadStarted.open();
        HTTPServerReply reply { 200, {}, bytes, {}, {}, false };
        reply.bodyDelay = std::chrono::seconds(60); // ends early when the server stops
        return reply;
    });

    // The callback holds back the first event, "fetching", until the server has received the
    // download request, and then stops listening. The cancellation therefore lands during the
    // transfer and not during the lookup. If the latch ran into its limit, wait() would return
    // false and listening would go on.
    const Strings events = drain(
        installer.install(25, prompt), [&](const Event &) { return !downloadStarted.wait(); });

    EXPECT_EQ(events, Strings { "fetching" });
    // Only the stop request can end the transfer this soon: the server holds the body for a minute.
    EXPECT_TRUE(test::waitUntil([&] { return http->inFlight() == 0; }, std::chrono::seconds(10)));
    EXPECT_TRUE(test::waitUntil([&] { return cacheEntries().isEmpty(); }));
    EXPECT_TRUE(osascriptCalls().isEmpty());
}

TEST_F(PKGInstallerEndToEnd, stopping_the_consumer_in_the_password_prompt_stops_the_installer_child)
{
    // Replaces the answer from SetUp() with one that yields nothing, like a prompt left open. The
    // stream ends only through the callback below.
    osascript->onStream(FakeProcessRunner::executable(QStringLiteral("/usr/bin/osascript")),
        [&](const test::ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<test::FakeCancellation> cancellation) {
            // The continuation is captured by value because the callback runs after this function
            // has returned.
            cancellation->onFirstCancel = [continuation] {
                continuation.yield(ProcessStreamEvent::exited(15));
                continuation.finish();
            };
        });

    const Strings events = drain(installer.install(25, prompt),
        [](const Event &event) { return !std::holds_alternative<Event::Installing>(event.value); });

    EXPECT_EQ(events, (Strings { "fetching", downloaded, "verifying", "installing" }));
    // Fatal, because first() below needs a list that is not empty. The size also shows that just
    // one child was started.
    ASSERT_TRUE(test::waitUntil([&] { return osascript->cancellations().size() == 1; }));
    EXPECT_TRUE(
        test::waitUntil([&] { return osascript->cancellations().first()->cancelCount() == 1; }));
    // The package must go even though the installer step was broken off.
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
}

// Runs the installer step as a real child process through StandInRunner. The fake osascript of the
// base fixture is then out of use, so its recorded calls and packageAtInstall stay empty.
class PKGInstallerStandIn : public PKGInstallerEndToEnd {
protected:
    // A stand-in for osascript: records its arguments and process id, then behaves as `body` says.
    void useStandIn(const QByteArray &body)
    {
        const QString script = root.filePath(QStringLiteral("osascript"));
        // printf '%s' writes the statement without adding a newline or interpreting percent signs
        // and backslashes, so the file can be compared byte for byte. $$ is the shell's own
        // process id, and both files are written before the body runs.
        test::writeFile(script,
            "#!/bin/sh\nprintf '%s' \"$2\" > '" + root.filePath("statement").toUtf8()
                + "'\necho $$ > '" + root.filePath("pid").toUtf8() + "'\n" + body,
            true);
        installer.process = std::make_shared<StandInRunner>(script);
    }
    pid_t standInPid() const
    {
        // Gives 0 while the file is missing or still empty, so callers can poll until the child
        // has written its id. trimmed() removes the newline that echo adds.
        return pid_t(readFile(root.filePath("pid")).value_or("0").trimmed().toInt());
    }
};

TEST_F(PKGInstallerStandIn,
    the_statement_reaches_the_child_intact_and_a_cancelled_prompt_is_a_cancellation)
{
    // The status is 1, as in the failure test below. What differs is the output, and that is what
    // makes this run end in "canceled" and not in an error.
    useStandIn("echo '0:120: execution error: User canceled. (-128)' >&2\nexit 1\n");

    EXPECT_EQ(drain(installer.install(25, prompt)),
        (Strings { "fetching", downloaded, "verifying", "installing", "canceled" }));
    EXPECT_EQ(readFile(root.filePath("statement")),
        std::optional<QByteArray>(PKGInstaller::installerStatement(package, prompt).toUtf8()));
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
}

TEST_F(PKGInstallerStandIn, an_installer_failure_reports_its_trimmed_output)
{
    // The bare echo adds an empty line to the output. The expected message has no newline at its
    // end, so the comparison fails if the output is not trimmed.
    useStandIn("echo 'installer: Error - the package is damaged.'\necho\nexit 1\n");
    EXPECT_EQ(drain(installer.install(25, prompt)).back(),
        "error: installer: Error - the package is damaged.");
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
}

TEST_F(PKGInstallerStandIn, stopping_the_consumer_terminates_the_running_child)
{
    // exec replaces the shell with sleep under the same process id, so the recorded id is that of
    // the process that must die and no second child is left behind.
    useStandIn("exec sleep 60\n");

    const Strings events = drain(installer.install(25, prompt), [&](const Event &event) {
        if (!std::holds_alternative<Event::Installing>(event.value))
            return true;
        // The "installing" event may arrive before the script has written its id. Stopping right
        // away could end the child first and leave nothing to check.
        EXPECT_TRUE(test::waitUntil([&] { return standInPid() > 0; }));
        return false;
    });

    EXPECT_EQ(events, (Strings { "fetching", downloaded, "verifying", "installing" }));
    const pid_t pid = standInPid();
    // Fatal, because kill() with id 0 addresses the test's own process group: the check below
    // would look at the wrong processes.
    ASSERT_GT(pid, 0);
    // Signal 0 sends nothing and only asks whether the process exists. An ended child that has not
    // been waited for still counts as existing, so ESRCH shows that it was terminated and also
    // reaped.
    EXPECT_TRUE(test::waitUntil([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }))
        << "the stand-in is still running";
    EXPECT_TRUE(test::waitUntil([&] { return packageGone(); }));
}

} // namespace
} // namespace qora
