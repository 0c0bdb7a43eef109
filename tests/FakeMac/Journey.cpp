/*
 * Carries out what a person does in the app's window (launch, find, click, type, press Return) and
 * waits for what must come next, with a time limit and a failure text that says what was on show.
 * While a remediation sheet is open, lookups and clicks go to it instead of the window behind it.
 * Screenshots are written through a folder descriptor opened beforehand, and telemetry goes to a
 * local receiver whose requests are parsed back into events. The window has to be closed before
 * the recorder and the telemetry service go, which TearDown() and startAgainOnAFreshMac() both
 * observe.
 */
#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Views/Audit/StagedAuditFlow.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Remediation/RemediationProgressView.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Shell/NavigationStack.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <qora/BuildSettings.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QTest>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qora::fakemac {

namespace {

using namespace std::chrono_literals;

// The access key of the tests' receiver; a real key never goes to it.
constexpr char receiverKey[] = "journey-receiver-key";
// Used both to build the endpoint and to filter the requests, so the two cannot drift apart.
constexpr char recordsPath[] = "/api/database/records/usage_events";

// Descriptor of the screenshot folder, -1 until openFolder() has succeeded. Files are created
// relative to it, so saving does not depend on what the folder's path leads to later on.
int g_screenshotFolder = -1;

// One write may take fewer bytes than it was given, so the loop carries on from where it stopped:
// if 600 of 1000 bytes went out, the next call starts at offset 600 with 400 left. Empty input
// succeeds without a write.
bool writeAll(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        // A signal interrupted the call before anything was written, so the same bytes are tried
        // again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Lays out what changed since the last turn of the event loop, as happens before every paint:
// the layouts, and the rows of the lists (which lay themselves out on a timer), until nothing is
// left to lay out; nothing else that is waiting runs meanwhile.
void layOut(QWidget *window)
{
    // Laying out a list can change sizes and ask for another layout, which the next pass picks up.
    // The fixed number of passes keeps widgets that go on asking from looping forever.
    for (int pass = 0; pass < 4; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        for (QAbstractItemView *list : window->findChildren<QAbstractItemView *>())
            if (list->isVisible())
                list->doItemsLayout();
    }
}

// The sheet drawn over the window the way a sheet hangs from its window's title bar, the window
// behind it dimmed.
QImage composite(QWidget *window, QWidget *sheet)
{
    layOut(window);
    if (sheet)
        layOut(sheet);
    QImage image = window->grab().toImage();
    if (!sheet)
        return image;
    const QImage front = sheet->grab().toImage();
    QPainter painter(&image);
    // Black at an opacity of 70 out of 255, a little over a quarter.
    painter.fillRect(image.rect(), QColor(0, 0, 0, 70));
    // Centers the sheet along the top edge: a sheet 600 wide on a window 1000 wide starts at x =
    // 200. A wider sheet gets a negative x and is cut off on both sides.
    painter.drawImage(QPoint((image.width() - front.width()) / 2, 0), front);
    return image;
}

QString commandLineOf(qint64 pid)
{
    // The kernel separates the arguments with zero bytes and ends the last one with another, so
    // "brew\0install\0" becomes "brew install". A process that has gone in the meantime gives an
    // empty string.
    QByteArray line = readFile(QStringLiteral("/proc/%1/cmdline").arg(pid)).value_or(QByteArray());
    line.replace('\0', ' ');
    return QString::fromUtf8(line.trimmed());
}

} // namespace

// Screenshots

void JourneyScreenshots::openFolder(const QString &folder)
{
    QDir().mkpath(folder);
    g_screenshotFolder = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
}

void JourneyScreenshots::startJourney(const QString &journey)
{
    // Without an open folder there is nothing to clear, and the journey itself can still start.
    if (g_screenshotFolder < 0)
        return;
    const QByteArray name = QFile::encodeName(journey);
    ::mkdirat(g_screenshotFolder, name.constData(), 0755);
    // The result of mkdirat is not looked at, because the folder may well exist from an earlier
    // run. Whether it can be opened is what counts.
    const int folder = ::openat(g_screenshotFolder, name.constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0)
        return;
    // On success the listing takes over the descriptor and closedir closes it; only when this call
    // fails must it be closed by hand.
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        ::close(folder);
        return;
    }
    // The screenshots of an earlier run, which may have had other steps.
    while (const dirent *entry = ::readdir(listing))
        if (QByteArray(entry->d_name).endsWith(".png"))
            ::unlinkat(folder, entry->d_name, 0);
    ::closedir(listing);
}

bool JourneyScreenshots::save(const QString &journey, const QString &name, const QImage &image)
{
    if (g_screenshotFolder < 0)
        return false;
    // The image is encoded in memory first, so a failed encoding leaves an earlier file of that
    // name untouched.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    const QByteArray path = QFile::encodeName(journey + u'/' + name + QStringLiteral(".png"));
    const int fd
        = ::openat(g_screenshotFolder, path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, png);
    // The close comes first in the condition so that it also happens after a failed write; the
    // other way round, the descriptor would stay open. An error reported by close counts as a
    // failed save.
    return ::close(fd) == 0 && written;
}

// Receiver

TelemetryReceiver::TelemetryReceiver()
    : m_server(
        [](const test::HTTPServerRequest &) { return test::HTTPServerReply::json("[]", 201); })
{
}

QUrl TelemetryReceiver::endpoint() const
{
    return m_server.url(QString::fromLatin1(recordsPath));
}

// Parses the requests received so far on each call, so polling it sees new arrivals. One request
// can carry several records, which are added in the order of its array; a body that is not a JSON
// array adds nothing.
QList<ReceivedEvent> TelemetryReceiver::events() const
{
    QList<ReceivedEvent> events;
    for (const test::HTTPServerRequest &request : m_server.requests()) {
        // Only what the service would have stored: its records path, with its key.
        if (request.method != "POST" || request.path() != recordsPath
            || request.header("Authorization") != QByteArray("Bearer ") + receiverKey)
            continue;
        for (const QJsonValue &record : QJsonDocument::fromJson(request.body).array()) {
            const QJsonObject object = record.toObject();
            const JSONValue data = JSONValue::fromJson(object.value(QStringLiteral("event_data")));
            // An event whose data is missing or not an object is kept, with empty data, so its
            // name still shows up in the sequence.
            events.append({ object.value(QStringLiteral("event_name")).toString(),
                data.as<JSONObject>() ? *data.as<JSONObject>() : JSONObject {} });
        }
    }
    return events;
}

QStringList namesOf(const QList<ReceivedEvent> &events)
{
    QStringList names;
    for (const ReceivedEvent &event : events)
        names.append(event.name);
    return names;
}

// Returns a pointer into the given list, or null if the name does not occur. It must not outlive
// the list, so a temporary list is fine for a null check but not for keeping the result.
const ReceivedEvent *firstEvent(const QList<ReceivedEvent> &events, const QString &name)
{
    for (const ReceivedEvent &event : events)
        if (event.name == name)
            return &event;
    return nullptr;
}

// Journey

void Journey::SetUp()
{
    FakeMacScenario::SetUp();
    if (IsSkipped())
        return;
    startTelemetry();
}

void Journey::startTelemetry()
{
    const QString key = QString::fromLatin1(receiverKey);
    // The session factory holds its own copy of the key, since it can be called after this
    // function has returned.
    TelemetryService::Configuration configuration(
        receiver.endpoint(), key, TelemetryService::Configuration::bundleAppVersion(),
        ProductConfig::current().appID,
        [key] { return TelemetryService::Configuration::makeURLSession(key); },
        std::make_shared<LiveKeyValueStore>(), fs);
    // Shortens the pauses between upload attempts, so that a retried upload still arrives well
    // within the time a journey waits.
    configuration.retryPauseUnit = 10ms;
    telemetry.emplace(std::move(configuration));
    // The callback reaches the service through this fixture, so the recorder has to be replaced or
    // reset before the service is.
    recorder.emplace(
        [this](const QString &name, const JSONObject &data) { telemetry->track(name, data); });
}

void Journey::TearDown()
{
    // The window goes first because it can still report events while it closes; then the recorder,
    // which calls the service, and the service last. After a skipped set-up all three steps find
    // nothing to do.
    quit();
    recorder.reset();
    telemetry.reset();
}

void Journey::start(const QString &journey)
{
    m_journey = journey;
    m_step = 0;
    JourneyScreenshots::startJourney(journey);
}

// The receiver is kept across the restart, so later calls of deliveredEvents() still begin with
// the first half's events. The returned count is where the second half starts: after 7 events, the
// first new one has index 7.
qsizetype Journey::startAgainOnAFreshMac()
{
    quit();
    // Counted while the service still runs, because deliveredEvents() sends a marker through it.
    const qsizetype delivered = deliveredEvents().size();
    // The service writes its queue file in the home folder until it has stopped.
    recorder.reset();
    telemetry.reset();
    resetMac();
    startTelemetry();
    return delivered;
}

void Journey::storeConsent()
{
    LiveKeyValueStore().set(
        QVariant(true), ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented"));
}

QORARootView *Journey::launch()
{
    root = std::make_unique<QORARootView>(services(), std::nullopt);
    root->resize(QORARootView::minimumWidth, QORARootView::minimumWidth);
    root->show();
    // Makes the window the active one by hand, since no window manager may be there to do so;
    // keyboard focus depends on it.
    QApplication::setActiveWindow(root.get());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    return root.get();
}

void Journey::quit()
{
    // Makes a second call harmless: TearDown() calls this even when the journey has already quit
    // or never launched.
    if (!root)
        return;
    root.reset();
    // Objects marked with deleteLater() would otherwise stay until an event loop gets to them, so
    // they are deleted here, before the wait for their runs.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // A run whose screen went winds down on its own, shortly after.
    EXPECT_TRUE(
        test::waitUntil([] { return StreamingRemediationView::unfinishedRuns() == 0; }, patience));
}

AppServices Journey::services() const
{
    return AppServices {
        .processRunner = process,
        .http = std::make_shared<test::RedirectingHTTP>(
            QUrl(QString::fromLatin1(build::adoptiumAPIBase)), adoptium.baseURL()),
        .fs = fs,
        .store = std::make_shared<LiveKeyValueStore>(),
        .isFixtureMode = false,
    };
}

// The sheet is a top-level window of its own, so it is searched for among those. A closed sheet
// that has not been deleted yet is invisible and does not count.
RemediationProgressView *Journey::sheet() const
{
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *view = qobject_cast<RemediationProgressView *>(window); view && view->isVisible())
            return view;
    return nullptr;
}

// Puts an open sheet before the window, as the sheet is what a user could click. It is null when
// neither exists, which the lookups below check for.
QWidget *Journey::surface() const
{
    if (RemediationProgressView *open = sheet())
        return open;
    return root.get();
}

QWidget *Journey::find(const QString &identifier) const
{
    QWidget *shown = surface();
    if (!shown)
        return nullptr;
    // The identifier may be an object name or a class name, so a screen without an object name can
    // still be found by its type.
    const QByteArray className = identifier.toLatin1();
    const auto matches = [&](QWidget *widget) {
        return widget->objectName() == identifier || widget->inherits(className.constData());
    };
    if (matches(shown))
        return shown;
    // Visibility is judged relative to the surface, which leaves out screens that exist but are
    // hidden, such as those lower in the navigation stack.
    for (QWidget *widget : shown->findChildren<QWidget *>())
        if (widget->isVisibleTo(shown) && matches(widget))
            return widget;
    return nullptr;
}

// Prefers the title of the first visible scaffold. A surface without one, which a sheet may be, is
// named by its first visible label that has text.
QString Journey::shownTitle() const
{
    QWidget *shown = surface();
    if (!shown)
        return {};
    for (ScreenScaffold *frame : shown->findChildren<ScreenScaffold *>())
        if (frame->isVisibleTo(shown))
            return test::shownText(frame->titleLabel());
    for (QLabel *label : shown->findChildren<QLabel *>())
        if (label->isVisibleTo(shown) && !label->text().isEmpty())
            return test::shownText(label);
    return {};
}

// The log belongs to the open sheet, so it must be read before the sheet is closed; afterwards the
// list is empty.
QStringList Journey::logLines() const
{
    RemediationProgressView *open = sheet();
    return open && open->streamingView() ? open->streamingView()->lines() : QStringList();
}

bool Journey::logShows(const QString &line)
{
    if (test::waitUntil([&] { return logLines().contains(line); }, patience))
        return true;
    ADD_FAILURE() << "the log never showed “" << line.toStdString() << "”; it holds:\n"
                  << logLines().join(u'\n').toStdString();
    return false;
}

QString Journey::visibleTexts() const
{
    QWidget *shown = surface();
    return shown ? test::visibleTexts(shown).join(QStringLiteral(" | "))
                 : QStringLiteral("nothing");
}

bool Journey::reach(const ScreenMark &screen, const QString &name)
{
    // The identifier and the title have to match in the same poll. The identifier alone is not
    // enough, since screens of one type can differ in their title alone, as the remediation sheets
    // do.
    const bool shown = test::waitUntil(
        [&] { return find(screen.identifier) && shownTitle() == screen.title; }, patience);
    if (!shown) {
        ADD_FAILURE() << "expected the screen " << screen.identifier.toStdString() << " titled “"
                      << screen.title.toStdString() << "”, but the "
                      << (sheet() ? "sheet" : "window") << " shows “" << shownTitle().toStdString()
                      << "”: " << visibleTexts().toStdString();
        return false;
    }
    // Taken only once the screen is there, so the step numbers of the screenshots follow the
    // screens reached.
    shot(name);
    return true;
}

bool Journey::diagnoseFromWelcome(const ScreenMark &verdict, const QString &name)
{
    // Waiting for the start-up profile first keeps its launch event ahead of the diagnosis, as a
    // person's first look at the window does.
    return reach(Screens::welcome, QStringLiteral("welcome")) && startedUp()
        && click(QStringLiteral("welcome-diagnose-button"))
        && reach(Screens::diagnosing, QStringLiteral("diagnosing")) && reach(verdict, name);
}

bool Journey::launchAndDiagnose(const ScreenMark &verdict, const QString &name)
{
    launch();
    return diagnoseFromWelcome(verdict, name);
}

bool Journey::startedUp()
{
    // The launch event follows the start-up profile at once, on the same turn of the event loop.
    if (test::waitUntil([this] { return root && root->profile().has_value(); }, patience))
        return true;
    ADD_FAILURE() << "the window did not profile the Mac at start-up";
    return false;
}

bool Journey::auditProfiled()
{
    const auto reported = [this] {
        // Looked up again on each poll, because the audit may not be the top screen yet when the
        // wait begins.
        auto *flow = root && root->navigationStack()
            ? qobject_cast<StagedAuditFlow *>(root->navigationStack()->topScreen())
            : nullptr;
        return flow && flow->didEmitAuditReached();
    };
    if (test::waitUntil(reported, patience))
        return true;
    ADD_FAILURE() << "the audit on show did not profile the Mac";
    return false;
}

QAbstractButton *Journey::unnamedButton(const QString &label) const
{
    QWidget *shown = surface();
    if (!shown)
        return nullptr;
    // Buttons with an identifier are clicked by it: "Back" is also the navigation's back control.
    for (QAbstractButton *button : shown->findChildren<QAbstractButton *>())
        if (button->objectName().isEmpty() && button->isVisibleTo(shown) && button->text() == label)
            return button;
    return nullptr;
}

bool Journey::showsButton(const QString &label)
{
    // Waits for the button to be enabled, not just present: a button can be on show while the work
    // behind it is still going on.
    const bool shown = test::waitUntil(
        [&] {
            QAbstractButton *button = unnamedButton(label);
            return button && button->isEnabled();
        },
        patience);
    if (!shown)
        ADD_FAILURE() << "no enabled button “" << label.toStdString()
                      << "”; shown: " << visibleTexts().toStdString();
    return shown;
}

bool Journey::click(const QString &identifier)
{
    QWidget *target = nullptr;
    const bool ready = test::waitUntil(
        [&] {
            // Found anew on each poll, as a screen may replace its widgets while it loads. The
            // click then goes to the widget that passed the last check.
            target = find(identifier);
            return target && target->isEnabled();
        },
        patience);
    if (!ready) {
        ADD_FAILURE() << "no enabled " << identifier.toStdString()
                      << " to click; shown: " << visibleTexts().toStdString();
        return false;
    }
    QTest::mouseClick(target, Qt::LeftButton);
    return true;
}

bool Journey::clickButton(const QString &label)
{
    if (!showsButton(label))
        return false;
    QTest::mouseClick(unnamedButton(label), Qt::LeftButton);
    return true;
}

void Journey::pressReturn()
{
    QWidget *window = surface()->window();
    // The window the user looks at is the key window; offscreen, nothing makes the window key
    // again once a sheet over it has closed.
    if (QApplication::activeWindow() != window)
        QApplication::setActiveWindow(window);
    // Return goes to the focused widget as a real key press would. If nothing in the window has
    // the focus, the window itself gets the key.
    QWidget *focus = window->focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_Return);
}

bool Journey::type(const QString &identifier, const QString &text)
{
    QWidget *target = nullptr;
    if (!test::waitUntil([&] { return (target = find(identifier)) != nullptr; }, patience)) {
        ADD_FAILURE() << "no " << identifier.toStdString() << " to type into";
        return false;
    }
    target->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(target, text);
    return true;
}

void Journey::shot(const QString &name)
{
    ++m_step;
    // Pads the step to two digits so that the files sort in the order of the journey: step 3 named
    // welcome becomes 03-welcome. The name is filled in last, so a percent sign in it is not taken
    // for a placeholder.
    const QString file = QStringLiteral("%1-%2").arg(m_step, 2, 10, QLatin1Char('0')).arg(name);
    // Saving fails when no screenshot folder is open, and so does the test; openFolder() has to
    // come before the first journey.
    EXPECT_TRUE(JourneyScreenshots::save(m_journey, file, composite(root.get(), sheet())))
        << "screenshot " << file.toStdString();
}

QList<ReceivedEvent> Journey::deliveredEvents()
{
    // The service uploads in the order events were handed to it, one at a time: once this marker
    // has arrived, so has everything sent before it.
    const QString marker = QStringLiteral("journey_checkpoint_%1").arg(++m_checkpoints);
    // The number in the marker's name grows with each call, so a marker from an earlier call
    // cannot end this wait too soon.
    telemetry->track(marker);
    const bool arrived = test::waitUntil(
        [&] { return firstEvent(receiver.events(), marker) != nullptr; }, patience);
    EXPECT_TRUE(arrived) << "the receiver got: "
                         << namesOf(receiver.events()).join(u' ').toStdString();
    QList<ReceivedEvent> events;
    // Stops at this call's marker and drops older ones. With app_launched, checkpoint 1,
    // remediation_applied and checkpoint 2 received, the second call returns app_launched and
    // remediation_applied: the full history, not just what is new.
    for (const ReceivedEvent &event : receiver.events()) {
        if (event.name == marker)
            break;
        if (!event.name.startsWith(QStringLiteral("journey_checkpoint_")))
            events.append(event);
    }
    return events;
}

QStringList Journey::deliveredNames()
{
    return namesOf(deliveredEvents());
}

void Journey::expectNoChildLeft()
{
    // Polled because a process that has been told to stop may need a moment to go. The failure
    // lists the id and command line of those left, to show which tool was not cleaned up.
    if (test::waitUntil([] { return childProcesses().isEmpty(); }, patience))
        return;
    QStringList left;
    for (const qint64 pid : childProcesses())
        left.append(QString::number(pid) + u' ' + commandLineOf(pid));
    ADD_FAILURE() << "child processes left: " << left.join(QStringLiteral("; ")).toStdString();
}

} // namespace qora::fakemac
