/*
 * Scripts the outside world that a remediation screen meets, then reads back what the screen did
 * and shows. The fakes sit behind shared pointers, so `services()` hands the view the same objects
 * that a test goes on scripting and inspecting. The widget helpers decide by `isVisibleTo(root)`,
 * so finding, listing and clicking agree on what is on screen. The classes near the end wrap an
 * inner service instead, changing the home folder, one HTTP origin or one streamed executable, and
 * the process group functions look at real processes.
 */
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Platform/LiveHTTPFetcher.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cerrno>
#include <signal.h>

namespace qora::test {

// The entry is added before the base class writes, so a write that then fails is still in the
// record. The lock covers just the list and is released before the base call.
void RecordingFileSystem::write(const QString &text, const QUrl &url, bool atomically)
{
    {
        std::lock_guard lock(m_mutex);
        m_written.append({ url.toLocalFile(), text });
    }
    FakeFileSystem::write(text, url, atomically);
}

// Recorded when staged, whether or not the file is ever put in place. The bytes are decoded as
// UTF-8 to sit beside the texts from `write`.
std::unique_ptr<StagedFile> RecordingFileSystem::stageFile(
    const QByteArray &data, const QUrl &url, const WriteOptions &options)
{
    {
        std::lock_guard lock(m_mutex);
        m_written.append({ url.toLocalFile(), QString::fromUtf8(data) });
    }
    return FakeFileSystem::stageFile(data, url, options);
}

QStringList RecordingFileSystem::textsWrittenTo(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    QStringList texts;
    // Only the part after the last slash counts: "/Users/tester/.zshrc" matches ".zshrc", and
    // files of that name in different folders are returned together.
    for (const auto &[path, text] : m_written)
        if (path.section(u'/', -1) == name)
            texts.append(text);
    return texts;
}

AppServices RemediationFakes::services() const
{
    return AppServices {
        .processRunner = process,
        .http = http,
        .fs = fs,
        .store = store,
        .isFixtureMode = true,
    };
}

void RemediationFakes::publishPackage(int major)
{
    const QByteArray package("a Temurin installer package");
    const QString checksum = PKGInstaller::sha256Hex(package);
    // For major 25 the reply names "OpenJDK25U-jdk_mac_hotspot.pkg" in release "jdk-25+36". The
    // checksum is computed from the same bytes that the download hands out, so the two agree.
    const QByteArray reply
        = R"([{"binary":{"installer":{"link":"https://github.com/adoptium/temurin.pkg","checksum":")"
        + checksum.toLatin1() + R"(","name":"OpenJDK)" + QByteArray::number(major)
        + R"(U-jdk_mac_hotspot.pkg"}},"release_name":"jdk-)" + QByteArray::number(major)
        + R"(+36"}])";
    http->reply(reply);
    // The handler holds its own pointer to the file system and adds the file only when a download
    // is asked for, so the returned URL points at something that exists there.
    http->onDownload([fs = fs, package](const QUrl &url, std::stop_token) {
        const QString temporary = QStringLiteral("/private/tmp/download.pkg");
        fs->addFile(temporary, package);
        return std::pair { QUrl::fromLocalFile(temporary), HTTPResponse { url, 200, {} } };
    });
    process->onStream(FakeProcessRunner::executable(QLatin1String(PKGInstaller::osascriptPath)),
        QStringList { QStringLiteral("installer: The install was successful.") }, 0);
}

QString javaHomeListing(const QList<QPair<QString, QString>> &jdks)
{
    // With one JDK the heading reads "(1)". Each row below uses the version twice, and the
    // two-argument `arg` fills all places in one pass, so a percent sign inside a value is not
    // expanded again.
    QString listing = QStringLiteral("Matching Java Virtual Machines (%1):\n").arg(jdks.size());
    for (const auto &[version, home] : jdks)
        listing += QStringLiteral("    %1 (arm64) \"Eclipse Adoptium\" - \"OpenJDK %1\" %2\n")
                       .arg(version, home);
    return listing;
}

void scriptWorkingJava(FakeProcessRunner &runner, const QString &version, const QString &home)
{
    runner.onRun(QStringLiteral("/usr/libexec/java_home"), { QStringLiteral("-V") },
        ProcessResult { .exitCode = 0,
            .standardOutput = {},
            .standardError = javaHomeListing({ { version, home } }) });
    // The same marker goes into the script and in front of the home folder in the output, so the
    // two have to change together.
    runner.onRun(QStringLiteral("/bin/zsh"),
        loginShellArguments(markedValueScript(
            QString::fromUtf16(Probes::javaHomeMarker), QStringLiteral("JAVA_HOME"))),
        ProcessResult { .exitCode = 0,
            .standardOutput = QString::fromUtf16(Probes::javaHomeMarker) + home + u'\n',
            .standardError = {} });
    runner.onRun(QStringLiteral("/usr/bin/uname"), { QStringLiteral("-m") },
        ProcessResult {
            .exitCode = 0, .standardOutput = QStringLiteral("arm64\n"), .standardError = {} });
}

void RemediationFakes::listJDKs(const QList<QPair<QString, QString>> &jdks)
{
    process->onRun(QStringLiteral("/usr/libexec/java_home"), { QStringLiteral("-V") },
        ProcessResult { 0, QString(), javaHomeListing(jdks) });
}

// The arguments are not looked at. Plain runs of zsh, such as the JAVA_HOME question in
// `scriptWorkingJava`, have `streamed` unset and do not match.
bool isLoginZsh(const ProcessCall &call)
{
    return call.executable == u"/bin/zsh" && call.streamed;
}

void RemediationFakes::zshEnds(const QStringList &lines, std::int32_t code)
{
    process->onStream(isLoginZsh, lines, code);
}

std::shared_ptr<std::atomic<bool>> RemediationFakes::zshKeepsRunning(const QString &line)
{
    // Shared by the caller and the handler, so the flag stays valid whichever of them goes first.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    process->onStream(isLoginZsh,
        [stopped, line](const ProcessCall &, FakeProcessRunner::Continuation continuation,
            std::shared_ptr<FakeCancellation> cancellation) {
            cancellation->onFirstCancel = [stopped] { *stopped = true; };
            // The continuation is never finished here, so the stream stays open after this line
            // until something cancels it.
            continuation.yield(ProcessStreamEvent::line(line));
        });
    return stopped;
}

// False means that 30 seconds passed without an end, so callers need to check the result. On a
// view that is already visible `show` does nothing and this simply waits.
bool runToEnd(StreamingRemediationView &view)
{
    view.show();
    return waitUntil([&] { return view.isRunOver(); }, std::chrono::seconds(30));
}

namespace {

// Visibility is judged relative to `root`, so this also works while `root` itself has not been
// shown.
QList<QAbstractButton *> shownButtons(QWidget *root)
{
    QList<QAbstractButton *> buttons;
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>())
        if (button->isVisibleTo(root))
            buttons.append(button);
    // Buttons may have different parents, so their own x positions are not comparable; mapping to
    // `root` gives them one scale.
    std::sort(buttons.begin(), buttons.end(), [root](QAbstractButton *a, QAbstractButton *b) {
        return a->mapTo(root, QPoint()).x() < b->mapTo(root, QPoint()).x();
    });
    return buttons;
}

} // namespace

QAbstractButton *visibleButton(QWidget *root, const QString &text)
{
    for (QAbstractButton *button : shownButtons(root))
        if (button->text() == text)
            return button;
    return nullptr;
}

QStringList visibleButtons(QWidget *root)
{
    QStringList texts;
    for (QAbstractButton *button : shownButtons(root))
        // The segments of a segmented control are not the sheet's buttons.
        if (!button->isCheckable())
            texts.append(button->text());
    return texts;
}

void clickButton(QWidget *root, const QString &text)
{
    QAbstractButton *button = visibleButton(root, text);
    // A failed assertion leaves only this function; the calling test carries on.
    ASSERT_NE(button, nullptr) << text.toStdString() << " is not shown";
    QTest::mouseClick(button, Qt::LeftButton);
}

QString saveLaidOutScreenshot(QWidget *widget, const QString &name)
{
    // The null receiver means every object, but only layout requests are delivered; other posted
    // events stay queued.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    return saveScreenshot(widget, name);
}

QStringList visibleTexts(QWidget *root)
{
    QStringList texts;
    for (const QLabel *label : root->findChildren<QLabel *>())
        if (label->isVisibleTo(root) && !label->text().isEmpty())
            texts.append(shownText(label));
    return texts;
}

TemporaryHomeFileSystem::TemporaryHomeFileSystem(QString home, QString caches)
    : m_home(std::move(home))
    , m_caches(std::move(caches))
{
}

QUrl TemporaryHomeFileSystem::homeDirectoryForCurrentUser()
{
    return QUrl::fromLocalFile(m_home + u'/');
}

QUrl TemporaryHomeFileSystem::url(SearchPathDirectory directory)
{
    if (directory != SearchPathDirectory::caches)
        return LiveFileSystem::url(directory);
    // Creates the parents too and succeeds when the folder is already there. The trailing slash
    // below marks the URL as a folder.
    QDir().mkpath(m_caches);
    return QUrl::fromLocalFile(m_caches + u'/');
}

RedirectingHTTP::RedirectingHTTP(QUrl from, QUrl to)
    : m_from(std::move(from))
    , m_to(std::move(to))
    , m_live(std::make_shared<LiveHTTPFetcher>())
{
}

QUrl RedirectingHTTP::redirected(const QUrl &url) const
{
    // A port that is not written out reads as -1, so a URL with an explicit 443 does not match a
    // base without one.
    if (url.scheme() != m_from.scheme() || url.host() != m_from.host()
        || url.port() != m_from.port())
        return url;
    // Path and query come along from the copy; just the origin is replaced.
    QUrl target = url;
    target.setScheme(m_to.scheme());
    target.setHost(m_to.host());
    target.setPort(m_to.port());
    return target;
}

std::pair<QByteArray, HTTPResponse> RedirectingHTTP::data(
    const HTTPRequest &request, std::stop_token stop)
{
    HTTPRequest sent = request;
    sent.url = redirected(request.url);
    return m_live->data(sent, stop);
}

std::pair<QUrl, HTTPResponse> RedirectingHTTP::download(
    const QUrl &url, qint64 maximumSize, std::stop_token stop)
{
    return m_live->download(redirected(url), maximumSize, stop);
}

StandInRunner::StandInRunner(
    std::shared_ptr<ProcessRunning> inner, QString executable, QString standIn)
    : m_inner(std::move(inner))
    , m_executable(std::move(executable))
    , m_standIn(std::move(standIn))
{
}

ProcessResult StandInRunner::run(const QString &executable, const QStringList &arguments,
    const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
    std::stop_token stop)
{
    return m_inner->run(executable, arguments, environment, timeLimit, std::move(stop));
}

std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>>
StandInRunner::stream(
    const QString &executable, const QStringList &arguments, const ProcessEnvironment &environment)
{
    return m_inner->stream(
        executable == m_executable ? m_standIn : executable, arguments, environment);
}

pid_t processGroupOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // "pid (name) state ppid pgrp ..."; the name may hold blanks, so read after the last ')'.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // For "42 (my tool) S 1 42 0" the fields are S, 1, 42, 0, so index 2 is the group, 42.
    return fields.size() > 2 ? pid_t(fields[2].toInt()) : 0;
}

bool processGroupGone(pid_t group)
{
    // Signal 0 only asks whether the group exists. The check for a positive group matters because
    // `kill(0, ...)` addresses the caller's own group, and 0 is what `processGroupOf` returns on
    // failure. A group that exists but may not be signalled gives EPERM and so counts as still
    // there.
    return group > 0 && ::kill(-group, 0) == -1 && errno == ESRCH;
}

} // namespace qora::test
