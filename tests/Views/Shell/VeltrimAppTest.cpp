#include "Veltrim_for_Java/VeltrimApp.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "tests/Support/LocalHTTPServer.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

using namespace std::chrono_literals;

namespace qora {
namespace {

TEST(VeltrimApp, the_application_and_its_window_carry_the_product_icon)
{
    VeltrimApp app;
    EXPECT_EQ(app.window()->windowTitle(), QStringLiteral("Veltrim for Java"));
    // Set once the first frame is on screen, which does not wait for the icon.
    app.show();
    ASSERT_TRUE(test::waitUntil([&] { return !app.window()->windowIcon().isNull(); }));
    for (const QIcon &icon : { QApplication::windowIcon(), app.window()->windowIcon() }) {
        const QImage image = icon.pixmap(64).toImage();
        ASSERT_EQ(image.size(), QSize(64, 64)) << "the icon draws";
        EXPECT_GT(qAlpha(image.pixel(32, 32)), 200) << "the tile fills the middle";
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "its corners are rounded off";
    }
    QApplication::setWindowIcon(QIcon());
}

TEST(VeltrimApp, closing_the_window_ends_the_application_with_status_0)
{
    VeltrimApp app;
    app.show();
    // A zero timer fires only once the event loop runs, so the close happens inside exec() and not
    // before it.
    QTimer::singleShot(0, app.window(), &QWidget::close);
    // Only if the window stayed open: the test must not hang.
    QTimer guard;
    // 99 differs from the expected 0, so a timeout shows up as a failed comparison.
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10s);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(app.window()->isVisible());
}

#ifndef Q_OS_MACOS
// One row of the table: variables holds "NAME=value" entries, and refused says whether a message
// is expected.
struct DisplayCase {
    const char *name;
    QStringList variables;
    bool refused;
};

TEST(VeltrimApp, without_a_display_or_a_chosen_platform_it_says_how_to_run_offscreen)
{
    // The second row requires that a variable set to nothing counts the same as one that is
    // absent.
    const DisplayCase cases[] = {
        { "nothing set", {}, true },
        { "empty values", { QStringLiteral("DISPLAY="), QStringLiteral("QT_QPA_PLATFORM=") },
            true },
        { "an X display", { QStringLiteral("DISPLAY=:0") }, false },
        { "a Wayland display", { QStringLiteral("WAYLAND_DISPLAY=wayland-0") }, false },
        { "a chosen platform", { QStringLiteral("QT_QPA_PLATFORM=offscreen") }, false },
    };
    for (const DisplayCase &c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment;
        // Splits at the first '=': "DISPLAY=:0" gives "DISPLAY" and ":0", and "DISPLAY=" gives an
        // empty value. The second call takes everything to the end, so a value may itself contain
        // '='.
        for (const QString &variable : c.variables)
            environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        const std::optional<QString> message = VeltrimApp::noDisplayMessage(environment);
        ASSERT_EQ(message.has_value(), c.refused);
        if (message) {
            EXPECT_TRUE(message->contains(QStringLiteral("no display found")));
            EXPECT_TRUE(message->contains(QStringLiteral("QT_QPA_PLATFORM=offscreen")));
        }
    }
}
#endif

#ifdef Q_OS_LINUX
// The processes whose parent is `parent`, zombies included, from /proc.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    // The listing is a snapshot: a process may end before its stat file is opened, and is then
    // skipped.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isProcess = false;
        const pid_t pid = entry.toInt(&isProcess);
        if (!isProcess)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid …": the name may hold spaces and parentheses.
        const QByteArray line = stat.readAll();
        // Cutting after the last ')' and its space makes the positions fixed: "412 (my (x) app) S
        // 37 1" becomes "S 37 1", so field 1 is the parent, 37. An empty read yields a single
        // field and fails the size check.
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toInt() == parent)
            children.append(pid);
    }
    return children;
}

// The kernel cuts this name to 15 characters, and the file ends in a newline, which is trimmed. A
// process that is already gone gives an empty name.
QByteArray nameOf(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// Searches depth first and does not compare the ancestor itself. The answer holds only for the
// moment of the scan, so callers poll it.
bool hasDescendantNamed(pid_t ancestor, const QByteArray &name)
{
    for (const pid_t child : childrenOf(ancestor))
        if (nameOf(child) == name || hasDescendantNamed(child, name))
            return true;
    return false;
}

// The application itself, started as a user starts it, in a home of its own.
class RunningApplication : public ::testing::Test {
protected:
    RunningApplication()
    {
        // Whatever the application leaves running comes to this process instead of to init.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    // The body runs before m_home is destroyed, so the orphans it finds are dead before their home
    // directory is removed. A zombie is unaffected by the kill and is simply collected by waitpid.
    ~RunningApplication() override
    {
        // Reap what was left, so that no test after this one inherits it.
        for (const pid_t orphan : childrenOf(::getpid())) {
            ::kill(orphan, SIGKILL);
            ::waitpid(orphan, nullptr, 0);
        }
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    }

    QString home() const { return m_home.path(); }

    QProcessEnvironment environment() const
    {
        // The test's own environment (the sanitizers' options among it), in a home of its own.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The XDG directories are set explicitly because inherited values would take precedence
        // over HOME and lead out of the temporary home.
        environment.insert(QStringLiteral("HOME"), home());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        environment.insert(
            QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // With ZDOTDIR set, zsh would look there for its login files and pass over the .zprofile a
        // test writes into the home.
        for (const char *name : { "ZDOTDIR", "DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR" })
            environment.remove(QString::fromLatin1(name));
        // No XDG_RUNTIME_DIR, as in a plain terminal session: Qt's notice about it stays quiet.
        return environment;
    }

    void storeConsent() const
    {
        // The path lies under the XDG_CONFIG_HOME that environment() sets; the two must change
        // together.
        LiveKeyValueStore(home() + QStringLiteral("/.config/Corbelle/Veltrim for Java.conf"))
            .set(QVariant(true),
                ProductConfig::java().userDefaultsPrefix + QStringLiteral(".consented"));
    }

private:
    QTemporaryDir m_home;
};

TEST_F(RunningApplication, a_quit_signal_while_probing_ends_it_with_status_0_and_no_child_left)
{
    storeConsent();
    // The login shell of the start-up profile stays busy for a moment.
    test::writeFile(home() + QStringLiteral("/.zprofile"), "sleep 2\n");

    // Both rounds use the same home, so the second starts with whatever files the first left.
    for (const int signal : { SIGTERM, SIGINT }) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(QStringLiteral(VLT_APP_EXECUTABLE), {});
        ASSERT_TRUE(app.waitForStarted());
        const pid_t pid = pid_t(app.processId());
        // A running "sleep" shows that the shell is inside the login file, so the signal arrives
        // in the middle of the probe.
        ASSERT_TRUE(test::waitUntil([pid] { return hasDescendantNamed(pid, "sleep"); }, 20s))
            << "the start-up profile never ran its login shell";

        ::kill(pid, signal);

        ASSERT_TRUE(app.waitForFinished(20'000));
        // A process killed by an unhandled signal is reported as CrashExit, so a normal exit shows
        // that the signal was handled.
        EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(app.exitCode(), 0);
        QList<QByteArray> left;
        // QProcess has already reaped the application itself, so what is listed here are
        // descendants it left behind.
        for (const pid_t orphan : childrenOf(::getpid())) {
            // A command of the stopped login shell that dies after the shell itself comes here
            // to be reaped, as it would come to init: reaped, it is no child left. The wait is
            // far shorter than the login file's sleep.
            if (test::waitUntil(
                    [orphan] { return ::waitpid(orphan, nullptr, WNOHANG) == orphan; }, 500ms))
                continue;
            left.append(nameOf(orphan));
        }
        EXPECT_TRUE(left.isEmpty()) << QByteArray(left.join(' ')).toStdString();
        const QByteArray errors = app.readAllStandardError();
        EXPECT_FALSE(errors.contains("XDG_RUNTIME_DIR")) << errors.toStdString();
        EXPECT_FALSE(errors.contains("propagateSizeHints")) << errors.toStdString();
    }
}

TEST_F(RunningApplication, without_a_display_it_explains_instead_of_aborting)
{
    // environment() has already dropped both display variables; without the platform as well,
    // nothing tells Qt where to draw.
    QProcessEnvironment withoutDisplay = environment();
    withoutDisplay.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess app;
    app.setProcessEnvironment(withoutDisplay);
    app.start(QStringLiteral(VLT_APP_EXECUTABLE), {});
    ASSERT_TRUE(app.waitForFinished(20'000));
    // Qt aborts when it can load no platform plugin, which would count as CrashExit.
    // "Reinstalling" comes from Qt's own fatal text, so its absence below shows that Qt did not
    // get that far.
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    const QByteArray errors = app.readAllStandardError();
    EXPECT_TRUE(errors.contains("no display found")) << errors.toStdString();
    EXPECT_FALSE(errors.contains("Reinstalling")) << errors.toStdString();
}

// Starts `executable` with exactly `environment`; its id, or -1. posix_spawn rather than QProcess:
// the test's local endpoint starts a thread for each connection, and ThreadSanitizer refuses new
// threads in a process after QProcess has forked it.
pid_t spawn(const QString &executable, const QProcessEnvironment &environment)
{
    QByteArray path = executable.toLocal8Bit();
    QList<QByteArray> variables;
    for (const QString &name : environment.keys())
        variables.append((name + u'=' + environment.value(name)).toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    char *argv[] = { path.data(), nullptr };
    pid_t child = -1;
    return posix_spawn(&child, argv[0], nullptr, nullptr, argv, envp.data()) == 0 ? child : -1;
}

TEST_F(RunningApplication, a_quit_signal_leaves_the_queued_usage_events_in_the_queue_file)
{
    // A telemetry endpoint of the test's own, which takes the upload and does not answer it
    // before the quit: the event is queued and in flight.
    test::LocalHTTPServer endpoint([](const test::HTTPServerRequest &) {
        test::HTTPServerReply reply;
        reply.status = 201;
        reply.delay = std::chrono::minutes(5);
        return reply;
    });
    storeConsent();
    const QString queue = home() + QStringLiteral("/.local/share/Veltrim/pending-events.json");
    QProcessEnvironment withEndpoint = environment();
    withEndpoint.insert(QStringLiteral("VLT_TEST_TELEMETRY_ENDPOINT"),
        endpoint.url(QStringLiteral("/api/database/records/usage_events")).toString());
    const pid_t pid = spawn(QStringLiteral(VLT_APP_WITH_LOCAL_TELEMETRY), withEndpoint);
    ASSERT_GT(pid, 0);
    // The start-up profile is over and "app_launched" is being uploaded.
    ASSERT_TRUE(test::waitUntil(
        [&endpoint] {
            const QList<test::HTTPServerRequest> requests = endpoint.requests();
            return !requests.isEmpty() && requests.first().body.contains("app_launched");
        },
        20s));

    ::kill(pid, SIGTERM);

    int status = 0;
    ASSERT_TRUE(test::waitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, 20s));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile file(queue);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << queue.toStdString();
    EXPECT_TRUE(file.readAll().contains("app_launched"));
    EXPECT_EQ(endpoint.requests().first().path(), QByteArray("/api/database/records/usage_events"));
}
#endif

} // namespace
} // namespace qora
