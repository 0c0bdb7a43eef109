/*
 * Checks the audit's last screen: the rows it derives from a profile, its single fresh profile,
 * and when its score card is offered and reported. The rows are tested on plain profiles; the
 * AuditReport fixture shows the report by itself and counts calls to its completion callback.
 * ReportInWindow opens it through the application's navigation instead, to check layout, scrolling
 * and screen reader access at real window sizes. Most tests read the recorded events, so it
 * matters when a report is shown, replaced or closed.
 */
#include "QORAEngine/Views/Audit/FinalAuditReport.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

using namespace std::chrono_literals;
using Row = FinalAuditReport::Row;

struct RowsCase {
    const char *name;
    bool commandLineTools;
    bool homebrew;
    bool warp;
    QList<Row> rows;
};

// The rows keep one order, Command Line Tools, Homebrew, Warp, whatever is installed. Each row is
// compared as a whole, with symbol, colour and text.
TEST(FinalAuditReportRows, mark_each_tool_as_installed_missing_or_recommended)
{
    const Row cltYes { QStringLiteral("✓"), Theme::greenTextColor(),
        QStringLiteral("Xcode Command Line Tools installed") };
    const Row cltNo { QStringLiteral("✗"), Theme::redTextColor(),
        QStringLiteral("Xcode Command Line Tools missing") };
    const Row brewYes { QStringLiteral("✓"), Theme::greenTextColor(),
        QStringLiteral("Homebrew installed") };
    const Row brewNo { QStringLiteral("✗"), Theme::redTextColor(),
        QStringLiteral("Homebrew missing") };
    const Row warpYes { QStringLiteral("✓"), Theme::greenTextColor(),
        QStringLiteral("Warp installed") };
    // A missing Warp is a suggestion and not a fault, hence the arrow in the link colour where the
    // other tools get a red cross.
    const Row warpNo { QStringLiteral("→"), Theme::linkColor(),
        QStringLiteral("Try Warp — we recommend it") };
    const RowsCase cases[] = {
        { "everything", true, true, true, { cltYes, brewYes, warpYes } },
        { "nothing", false, false, false, { cltNo, brewNo, warpNo } },
        { "Homebrew only", false, true, false, { cltNo, brewYes, warpNo } },
        { "CLT and Warp", true, false, true, { cltYes, brewNo, warpYes } },
    };
    for (const RowsCase &c : cases) {
        SCOPED_TRACE(c.name);
        SystemProfile profile = test::notADevelopersMac();
        // Only the presence of a path counts for the row, so a made-up one will do.
        if (c.commandLineTools)
            profile.xcodeCommandLineToolsPath = QUrl::fromLocalFile(QStringLiteral("/clt"));
        if (c.homebrew)
            profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew"));
        profile.terminals.warp = c.warp;
        EXPECT_EQ(FinalAuditReport::rows(profile), c.rows);
    }
}

class AuditReport : public test::AuditScreenTest {
protected:
    ~AuditReport() override { report.reset(); }

    FinalAuditReport *show(const SystemProfile &initial)
    {
        // The new report is built before the previous one is destroyed, so a pointer to the
        // earlier report or its card is invalid after this call.
        report = std::make_unique<FinalAuditReport>(
            initial, [this] { ++dones; }, environment.get());
        if (NPSFeedbackCard *card = report->npsCard())
            card->submitPause = 10ms;
        report->resize(720, 720);
        report->show();
        return report.get();
    }

    // Gives the report a second show event, for checking that work tied to its appearance is done
    // once only.
    void reappear()
    {
        report->hide();
        report->show();
    }
    // Takes one run of uname as the mark of one profile. The count covers the bundle's whole life
    // and is not reset between reports.
    qsizetype profiles() const
    {
        qsizetype count = 0;
        for (const test::ProcessCall &call : bundle.processRunner->calls())
            count += call.executable == QLatin1String("/usr/bin/uname") ? 1 : 0;
        return count;
    }
    QStringList names() const { return recorded.names(); }

    int dones = 0;
    std::unique_ptr<FinalAuditReport> report;
};

TEST_F(AuditReport, profiles_once_and_shows_a_tool_installed_during_the_audit)
{
    useLiveServices();
    // Homebrew is on the fake disk but not in the profile passed in, so the two sources disagree
    // and the rows reveal which one is in use.
    bundle.fs->addFile(QStringLiteral("/opt/homebrew/bin/brew"), "#!/bin/sh\n", true);

    show(test::developersMacWithoutHomebrew());
    EXPECT_EQ(report->scaffold()->titleLabel()->text(), QStringLiteral("Your Mac at a glance"));
    EXPECT_EQ(report->rowsBlock()->objectName(), QStringLiteral("audit-final-report"));
    // Read before the event loop has had a turn, so these rows can only come from the initial
    // profile.
    EXPECT_EQ(report->shownRows(),
        (QStringList { QStringLiteral("✗ Xcode Command Line Tools missing"),
            QStringLiteral("✗ Homebrew missing"),
            QStringLiteral("→ Try Warp — we recommend it") }));
    test::saveScreenshot(report.get(), QStringLiteral("audit-report-before-profile"));

    ASSERT_TRUE(test::waitUntil([&] { return report->freshProfile().has_value(); }));
    EXPECT_EQ(report->shownRows().at(1), QStringLiteral("✓ Homebrew installed"));
    test::saveScreenshot(report.get(), QStringLiteral("audit-report-after-profile"));

    // Showing the report again must not start another profile; the events are processed first, so
    // that one started by mistake would be counted.
    reappear();
    QCoreApplication::processEvents();
    EXPECT_EQ(profiles(), 1);
}

TEST_F(AuditReport, fixture_mode_keeps_the_initial_profile_and_never_profiles)
{
    // The bundle starts in fixture mode, and this test leaves it there by not calling
    // useLiveServices().
    show(test::preparedProfile());
    reappear();
    QCoreApplication::processEvents();
    EXPECT_FALSE(report->freshProfile().has_value());
    EXPECT_EQ(report->shownRows(),
        (QStringList { QStringLiteral("✓ Xcode Command Line Tools installed"),
            QStringLiteral("✓ Homebrew installed"),
            QStringLiteral("→ Try Warp — we recommend it") }));
    // Stronger than counting profiles: no process of any kind was started.
    EXPECT_TRUE(bundle.processRunner->calls().isEmpty());
}

struct OfferCase {
    const char *name;
    bool nextStepPrompt;
    bool submittedBefore;
    bool card;
};

TEST_F(AuditReport, offers_the_score_card_only_before_a_score_and_without_a_next_step_question)
{
    const OfferCase cases[] = {
        { "no score yet", false, false, true },
        { "scored before", false, true, false },
        { "next-step product, no score yet", true, false, false },
        { "next-step product, scored before", true, true, false },
    };
    for (const OfferCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one row only, so the product of one row does not leak into the next.
        std::optional<test::ScopedProductConfig> product;
        if (c.nextStepPrompt)
            product.emplace(test::promptsProduct());
        // Writes false as well as true, because the flag stays in the store: the third row would
        // otherwise inherit the score of the second.
        storeScoreSubmitted(c.submittedBefore);
        // Comes before show(), so that only the events of this row's report are looked at.
        recorded.clear();
        show(test::preparedProfile());
        // The decision, the accessor and the widgets actually in the report have to agree.
        EXPECT_EQ(report->showNPS(), c.card);
        EXPECT_EQ(report->npsCard() != nullptr, c.card);
        EXPECT_EQ(report->findChild<NPSFeedbackCard *>() != nullptr, c.card);
        if (!c.card) {
            // No card, nothing to dismiss.
            click(report->doneButton());
            EXPECT_TRUE(recorded.events().isEmpty());
        }
    }
    test::saveScreenshot(report.get(), QStringLiteral("audit-report-without-score-card"));
}

TEST_F(AuditReport, a_shown_card_left_unanswered_is_reported_dismissed_once_before_done)
{
    show(test::preparedProfile());
    ASSERT_NE(report->npsCard(), nullptr);
    test::saveScreenshot(report.get(), QStringLiteral("audit-report-with-score-card"));
    // The card is on screen a second time here but still counts as shown once.
    reappear();
    EXPECT_EQ(names(), QStringList { QStringLiteral("nps_shown") });

    // Stays at -1 if the callback never runs. A value of 2 shows that both events, the dismissal
    // included, were sent before the callback; had the callback come first, it would be 1.
    int eventsAtDone = -1;
    report = std::make_unique<FinalAuditReport>(
        test::preparedProfile(), [&] { eventsAtDone = int(recorded.events().size()); },
        environment.get());
    // Drops the first report's event. The new report has not been shown yet, so its own nps_shown
    // is still to come.
    recorded.clear();
    report->show();
    click(report->doneButton());
    EXPECT_EQ(
        names(), (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_dismissed") }));
    EXPECT_EQ(eventsAtDone, 2);
}

TEST_F(AuditReport, a_submitted_card_leaves_and_done_sends_nothing_more)
{
    show(test::preparedProfile());
    NPSFeedbackCard *card = report->npsCard();
    ASSERT_NE(card, nullptr);
    card->selectScore(9);
    card->submit();
    // Becomes true only after the card's pause, which show() has cut to 10 ms.
    ASSERT_TRUE(test::waitUntil([&] { return report->didSubmitNPSThisVisit(); }));
    // The card is removed by a deferred deletion, which is delivered explicitly here. The local
    // card pointer must not be used after this line.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(report->npsCard(), nullptr);
    EXPECT_EQ(report->findChild<NPSFeedbackCard *>(), nullptr);
    EXPECT_FALSE(report->showNPS());

    // The card was answered, so Done has nothing to report as dismissed.
    click(report->doneButton());
    EXPECT_EQ(
        names(), (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_submitted") }));
    EXPECT_EQ(dones, 1);
}

TEST_F(AuditReport, the_cards_own_dismiss_and_then_done_send_one_dismissal)
{
    show(test::preparedProfile());
    ASSERT_NE(report->npsCard(), nullptr);
    click(report->npsCard()->dismissButton());
    // The dismissal was already sent by the card's own button, and Done must not repeat it.
    click(report->doneButton());
    EXPECT_EQ(
        names(), (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_dismissed") }));
    EXPECT_EQ(dones, 1);
}

TEST_F(AuditReport, done_within_the_cards_pause_reports_the_submission_alone)
{
    show(test::preparedProfile());
    NPSFeedbackCard *card = report->npsCard();
    ASSERT_NE(card, nullptr);
    // Replaces the 10 ms set by show(), so the card is certain to be still on screen when Done is
    // clicked. That is the moment when a submitted card could be mistaken for an unanswered one.
    card->submitPause = std::chrono::hours(1);
    card->selectScore(3);
    card->submit();
    click(report->doneButton());
    // The submission is recorded at once and not at the end of the pause, which here would be an
    // hour away.
    EXPECT_EQ(
        names(), (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_submitted") }));
    EXPECT_EQ(dones, 1);
}

TEST_F(AuditReport, a_card_never_drawn_is_neither_shown_nor_dismissed)
{
    // Built without show(): the card exists but is never visible, and reporting depends on its
    // being seen.
    report = std::make_unique<FinalAuditReport>(
        test::preparedProfile(), [this] { ++dones; }, environment.get());
    ASSERT_NE(report->npsCard(), nullptr);
    // Called directly because click() insists on a visible button.
    report->done();
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_EQ(dones, 1);
}

// The report in the application's own window, below the back bar, as the audit shows it.
class ReportInWindow : public test::AuditScreenTest {
protected:
    ReportInWindow()
    {
        bundle.storeConsent();
        SystemProfile profile = test::preparedProfile();
        // Both stages have nothing to ask on this Mac: the audit goes straight to its report.
        profile.macosVersion = { 26, 0, 0 };
        profile.terminals.warp = true;
        // Handing the profile to the root view gives the audit a known Mac instead of one it has
        // to find out about.
        root = std::make_unique<QORARootView>(bundle.services(), profile);
    }

    FinalAuditReport *open(QSize size)
    {
        root->resize(size);
        root->show();
        QApplication::setActiveWindow(root.get());
        // Expectations are used in this helper because a fatal assertion cannot return from a
        // function with a result. Callers check the pointer for null instead.
        EXPECT_TRUE(QTest::qWaitForWindowActive(root.get()));
        // The build-intent entry takes the audit through its stages, and with both skipped it
        // lands on the report.
        root->navigation()->push(Screen::Audit { AuditContext { .entry = AuditEntry::buildIntent,
            .completionSurface = CompletionSurface::Excluded {},
            .qora = std::nullopt } });
        FinalAuditReport *report = nullptr;
        // Looked up again on each attempt, since the report does not exist until the flow has
        // reached it.
        EXPECT_TRUE(test::waitUntil([&] {
            report = root->findChild<FinalAuditReport *>();
            return report && report->isVisible();
        }));
        return report;
    }

    // Lays out what changed and runs what it posted, as before the next paint.
    static void settle()
    {
        // One layout can post requests for further ones, so a single pass may leave geometry half
        // updated. The fixed number of passes also keeps this from looping for ever.
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
        }
    }

    // Whether the whole of `widget` is in view in its scroll area.
    static bool inView(QScrollArea *scroll, QWidget *widget)
    {
        // The widget's rectangle in the viewport's coordinates, so scrolling is accounted for. In
        // a viewport 600 high, a button 40 high at y = 580 would end at 620 and not count as in
        // view.
        const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        return scroll->viewport()->rect().contains(area);
    }

    std::unique_ptr<QORARootView> root;
};

TEST_F(ReportInWindow, grows_to_the_window_and_keeps_submit_and_done_in_view_with_the_reason_open)
{
    using AT = test::AssistiveTechnology;
    // The smallest window has room for it all, the reason box open; a taller one only more.
    const struct {
        const char *name;
        QSize window;
    } sizes[] = {
        { "the smallest window", QSize(QORARootView::minimumWidth, QORARootView::minimumHeight) },
        { "a taller window", QSize(QORARootView::minimumWidth, 900) },
    };
    // Both sizes use the same root view, so each round has to clear its report away before the
    // next one opens.
    for (const auto &size : sizes) {
        SCOPED_TRACE(size.name);
        FinalAuditReport *report = open(size.window);
        ASSERT_NE(report, nullptr);
        NPSFeedbackCard *card = report->npsCard();
        ASSERT_NE(card, nullptr);
        auto *scroll = report->findChild<QScrollArea *>();
        ASSERT_NE(scroll, nullptr);
        EXPECT_EQ(scroll->focusPolicy(), Qt::NoFocus) << "the area is no stop of its own";

        // A score chosen the way a screen reader does it opens the reason box.
        ASSERT_TRUE(AT::act(AT::find(root.get(), QAccessible::RadioButton, QStringLiteral("9")),
            QAccessibleActionInterface::pressAction()));
        ASSERT_TRUE(card->reasonEditor()->isVisible());
        // The reason box has just changed the height of the content; positions read before this
        // would be those of the old layout.
        settle();

        // The area reaches down to the footer: no empty window below it, nothing cut.
        LinkButton *footer = report->scaffold()->footerLink();
        // Both edges are taken in the root's coordinates, because the footer lies outside the
        // scroll area. The gap between them may be at most the scaffold's normal spacing.
        const int areaBottom = scroll->mapTo(root.get(), QPoint(0, scroll->height())).y();
        EXPECT_LE(
            footer->mapTo(root.get(), QPoint(0, 0)).y() - areaBottom, ScreenScaffold::spacing);
        // A maximum of 0 means that the content fits and there is nowhere to scroll.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        for (QWidget *widget : { static_cast<QWidget *>(card->reasonEditor()),
                 static_cast<QWidget *>(card->submitButton()),
                 static_cast<QWidget *>(report->doneButton()) })
            EXPECT_TRUE(inView(scroll, widget)) << widget->metaObject()->className();
        // Once the chosen score has filled in, its number is legible on it.
        EXPECT_TRUE(
            test::waitUntil([&] { return test::drawnTextContrast(card->scoreButton(9)) >= 4.5; }));
        if (size.window.height() == QORARootView::minimumHeight)
            test::saveScreenshot(root.get(), QStringLiteral("audit-report-reason-open-720x700"));
        EXPECT_TRUE(AT::unnamedStops(root.get()).isEmpty())
            << AT::unnamedStops(root.get()).join(u'|').toStdString();
        // Closes the audit and delivers the deletion of its widgets, so that the next search for a
        // report cannot find this one.
        root->navigation()->returnToStart();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace qora
