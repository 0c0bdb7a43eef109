#include "tests/Views/Shell/LiveRootTest.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "tests/Support/FakeKeyValueStore.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>

namespace qora::test {

namespace {

// A file that can't be opened reads as empty, so asking for the shells before any has started
// gives an empty list.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

void LiveRootTest::SetUp()
{
    if (!QFileInfo(QStringLiteral("/bin/zsh")).isExecutable())
        GTEST_SKIP() << "/bin/zsh is not installed (scripts/bootstrap installs it)";
    ASSERT_TRUE(folder.isValid());
    QDir().mkpath(home);
    QDir().mkpath(bin);
    writeFile(home + "/.zshenv", "export PATH=\"" + bin.toUtf8() + ":$PATH\"\n");
}

void LiveRootTest::TearDown()
{
    // The root goes while the runner and the recorder still exist. No event loop runs after this,
    // so deferred deletions have to be carried out by hand.
    root.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void LiveRootTest::standIn(const QString &name, const QByteArray &script)
{
    writeFile(bin + u'/' + name, "#!/bin/sh\n" + script, true);
}

// Each shell adds its own line before counting, so with `letThrough` 2 the third counts 3 and
// sleeps, and with 0 the first one already does. Only login shells read `.zprofile`.
void LiveRootTest::holdLoginShells(int letThrough)
{
    writeFile(home + "/.zprofile",
        "echo $$ >> \"$HOME/shells\"\nif [ \"$(grep -c . \"$HOME/shells\")\" -gt "
            + QByteArray::number(letThrough) + " ]; then sleep 1000; fi\n");
}

QList<pid_t> LiveRootTest::loginShells() const
{
    QList<pid_t> ids;
    for (const QByteArray &line : readAll(home + "/shells").split('\n'))
        if (line.toInt() > 0)
            ids.append(pid_t(line.toInt()));
    return ids;
}

// Also restarts the count behind `letThrough`, as both use the same file, and takes the earlier
// shells out of the wind-down check.
void LiveRootTest::forgetLoginShells()
{
    QFile::remove(home + "/shells");
}

QORARootView *LiveRootTest::showRoot(const std::optional<SystemProfile> &startUp, bool fixtureMode)
{
    auto store = std::make_shared<FakeKeyValueStore>();
    // Stored before the root is built, so that it finds consent already given.
    store->set(
        QVariant(true), ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented"));
    const AppServices services {
        .processRunner = runner,
        .http = std::make_shared<UnreachableHTTP>(),
        .fs = std::make_shared<TemporaryHomeFileSystem>(
            home, folder.filePath(QStringLiteral("Caches"))),
        .store = store,
        .isFixtureMode = fixtureMode,
    };
    root = std::make_unique<QORARootView>(services, startUp);
    root->resize(720, 720);
    root->show();
    QApplication::setActiveWindow(root.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
    return root.get();
}

void LiveRootTest::goBack()
{
    QTest::mouseClick(root->navigationStack()->backButton(), Qt::LeftButton);
}

::testing::AssertionResult LiveRootTest::everythingWoundDown() const
{
    // The noted id is also the group's id, so this waits for the shell's children in that group
    // too.
    for (const pid_t shell : loginShells())
        if (!waitUntil([shell] { return processGroupIsGone(shell); }))
            return ::testing::AssertionFailure()
                << "something of the login shell " << shell << " still runs";
    if (!waitUntil([] {
            return QThreadPool::globalInstance()->activeThreadCount() == 0
                && StreamingRemediationView::unfinishedRuns() == 0;
        }))
        return ::testing::AssertionFailure() << "work is still under way";
    return ::testing::AssertionSuccess();
}

// `from` is an index: with five events, 3 gives the names of the last two, and 5 or more gives an
// empty list.
QStringList LiveRootTest::eventNamesSince(qsizetype from) const
{
    QStringList names;
    const QList<RecordedEvents::Event> events = recorded.events();
    for (qsizetype i = from; i < events.size(); ++i)
        names.append(events[i].name);
    return names;
}

} // namespace qora::test
