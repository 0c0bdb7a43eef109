#pragma once

#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Process/ProcessRunning.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Services/Adoptium/ScriptedHTTP.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeKeyValueStore.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <sys/types.h>

class QAbstractButton;
class QWidget;

namespace qora {
class StreamingRemediationView;
}

namespace qora::test {

/// The in-memory file system, also keeping every text written through `write` in order.
class RecordingFileSystem : public FakeFileSystem {
public:
    using FakeFileSystem::FakeFileSystem;

    void write(const QString &text, const QUrl &url, bool atomically) override;
    std::unique_ptr<StagedFile> stageFile(
        const QByteArray &data, const QUrl &url, const WriteOptions &options) override;
    /// The texts written (or staged to be written) to files whose name is `name`, in order.
    QStringList textsWrittenTo(const QString &name) const;

private:
    mutable std::mutex m_mutex;
    QList<QPair<QString, QString>> m_written;
};

/// The fakes behind a remediation screen, kept typed so tests can script and inspect them.
struct RemediationFakes {
    std::shared_ptr<FakeProcessRunner> process = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    std::shared_ptr<RecordingFileSystem> fs = std::make_shared<RecordingFileSystem>();
    std::shared_ptr<FakeKeyValueStore> store = std::make_shared<FakeKeyValueStore>();

    AppServices services() const;

    /// A Temurin installer package that the release lookup, the download and the installer all
    /// accept, for `major`.
    void publishPackage(int major);
    /// `/usr/libexec/java_home -V` lists these JDKs (version and home folder).
    void listJDKs(const QList<QPair<QString, QString>> &jdks);
    /// Every streamed login zsh prints `lines` and exits with `code`.
    void zshEnds(const QStringList &lines, std::int32_t code);
    /// Every streamed login zsh prints `line` and runs until it is stopped; the flag tells whether
    /// it was.
    std::shared_ptr<std::atomic<bool>> zshKeepsRunning(const QString &line);
};

/// What `/usr/libexec/java_home -V` writes to its standard error for these JDKs (version and home
/// folder).
QString javaHomeListing(const QList<QPair<QString, QString>> &jdks);

/// An Apple silicon Mac whose Java locator lists one JDK and whose login shell sets JAVA_HOME to
/// its home folder, as the profiler asks them.
void scriptWorkingJava(FakeProcessRunner &runner, const QString &version, const QString &home);

/// A streamed run of the login zsh, as the version-manager runners start it.
bool isLoginZsh(const ProcessCall &call);

/// A test with the fakes, a view environment over them and the usage events it sends.
class RemediationTest : public ::testing::Test {
protected:
    QStringList eventNames() const { return recorded.names(); }

    RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    RemediationFakes fakes;
    ViewEnvironment environment { fakes.services(), nullptr };
};

/// Shows the screen, which starts its run, and waits until the run is over.
bool runToEnd(StreamingRemediationView &view);

/// The visible button of `root` with this text, or null.
QAbstractButton *visibleButton(QWidget *root, const QString &text);
/// The texts of the visible buttons of `root`, in layout order (left to right).
QStringList visibleButtons(QWidget *root);
/// Clicks the visible button of `root` with this text; fails the test when there is none.
void clickButton(QWidget *root, const QString &text);
/// Lays out what changed since the last turn of the event loop, as happens before every paint, then
/// saves the screenshot of `widget`; nothing else that is waiting runs meanwhile.
QString saveLaidOutScreenshot(QWidget *widget, const QString &name);
/// The texts of the visible, non-empty labels of `root` as they read on screen.
QStringList visibleTexts(QWidget *root);

/// The real file system with the home folder and the Caches folder inside a test's folder.
class TemporaryHomeFileSystem : public LiveFileSystem {
public:
    TemporaryHomeFileSystem(QString home, QString caches);
    QUrl homeDirectoryForCurrentUser() override;
    QUrl url(SearchPathDirectory directory) override;

private:
    QString m_home;
    QString m_caches;
};

/// Sends the requests for one base address (the release service's) to another (a stand-in on
/// 127.0.0.1), through the live HTTP session; everything else goes out unchanged.
class RedirectingHTTP : public HTTPFetching {
public:
    RedirectingHTTP(QUrl from, QUrl to);
    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop) override;
    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop) override;

private:
    QUrl redirected(const QUrl &url) const;

    QUrl m_from;
    QUrl m_to;
    std::shared_ptr<HTTPFetching> m_live;
};

/// Runs `stand-in` wherever `executable` is streamed, and everything else through `inner`.
class StandInRunner : public ProcessRunning {
public:
    StandInRunner(std::shared_ptr<ProcessRunning> inner, QString executable, QString standIn);

    ProcessResult run(const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
        std::stop_token stop = {}) override;
    std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>> stream(
        const QString &executable, const QStringList &arguments,
        const ProcessEnvironment &environment) override;

private:
    std::shared_ptr<ProcessRunning> m_inner;
    QString m_executable;
    QString m_standIn;
};

/// The process group of a running process, read from /proc; 0 when it is gone.
pid_t processGroupOf(pid_t pid);
/// Whether no process of the group is left (zombies of our own children included).
bool processGroupGone(pid_t group);

} // namespace qora::test
