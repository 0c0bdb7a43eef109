/*
 * Drives a SimplifiedCompletionView with clicks and hide/show cycles and checks which cards it
 * builds, what it sends to telemetry and in what order. The fixture shows the view on an Excluded
 * or a Prompt surface, with callbacks that count their calls. An event count read inside a
 * callback shows what had been reported before control left the view. Tests that store a submitted
 * score beforehand get no score card, so the events they compare are the build-intent ones.
 */
#include "QORAEngine/Views/Audit/SimplifiedCompletionView.h"

#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Audit/BuildIntentPromptView.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Audit/AuditTestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Offers/PromptsTestProduct.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

class SimplifiedCompletion : public test::AuditScreenTest {
protected:
    // The view was given a raw environment pointer and callbacks that write to this fixture, so it
    // goes while both still exist.
    ~SimplifiedCompletion() override { view.reset(); }

    SimplifiedCompletionView *show(const CompletionSurface &surface)
    {
        view = std::make_unique<SimplifiedCompletionView>(
            surface, [this] { ++recommendations; },
            [this] {
                ++dones;
                // Read inside the callback: an event sent after done was called would not be in
                // this number.
                eventsAtDone = int(recorded.events().size());
            },
            environment.get());
        view->resize(720, 720);
        view->show();
        return view.get();
    }

    void reappear()
    {
        // The same view object gets a second show, so anything tied to becoming visible has the
        // chance to run again.
        view->hide();
        view->show();
    }

    static QString surfaceEvent(const char *name, const char *surface)
    {
        return test::describedEvent(
            QString::fromLatin1(name), { { QStringLiteral("surface"), surface } });
    }

    int recommendations = 0;
    int dones = 0;
    // -1 means that done was never called, which 0 could not tell from done being called with no
    // event recorded.
    int eventsAtDone = -1;
    std::unique_ptr<SimplifiedCompletionView> view;
};

TEST_F(SimplifiedCompletion, the_excluded_surface_has_no_build_intent_card)
{
    storeScoreSubmitted();
    show(CompletionSurface::Excluded {});
    EXPECT_EQ(view->scaffold()->titleLabel()->text(), QStringLiteral("Java is working"));
    EXPECT_EQ(view->buildIntentPrompt(), nullptr);
    // Searches the whole widget tree by name, so a card that was built but not returned by the
    // accessor would be found too.
    EXPECT_EQ(
        view->findChild<QWidget *>(QStringLiteral("completion-build-intent-prompt")), nullptr);
    EXPECT_EQ(view->npsCard(), nullptr);
    test::saveScreenshot(view.get(), QStringLiteral("audit-completion-without-build-intent"));

    click(view->doneButton());
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_EQ(dones, 1);
}

TEST_F(SimplifiedCompletion, a_prompt_surface_reports_its_card_once_however_often_it_reappears)
{
    storeScoreSubmitted();
    show(CompletionSurface::Prompt { BuildIntentSurface::postFix });
    BuildIntentPromptView *card = view->buildIntentPrompt();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->objectName(), QStringLiteral("completion-build-intent-prompt"));
    EXPECT_EQ(card->optInButton()->objectName(), QStringLiteral("completion-build-intent-optin"));
    EXPECT_EQ(card->optInButton()->text(), QStringLiteral("See recommendations →"));
    test::saveScreenshot(view.get(), QStringLiteral("audit-completion-with-build-intent"));
    reappear();
    reappear();
    // The view was shown three times, once by show() and twice by reappear(), yet one event is
    // expected.
    EXPECT_EQ(sent(), QStringList { surfaceEvent("build_intent_prompt_shown", "post_fix") });
}

TEST_F(SimplifiedCompletion, every_opt_in_is_reported_before_it_is_handed_on)
{
    storeScoreSubmitted();
    int eventsAtHandOver = -1;
    // Built here and not by show(), because the recommendation callback has to read the event
    // count at the moment of hand-over.
    view = std::make_unique<SimplifiedCompletionView>(
        CompletionSurface::Prompt { BuildIntentSurface::modernHomeSet },
        [&] {
            ++recommendations;
            eventsAtHandOver = int(recorded.events().size());
        },
        [] {}, environment.get());
    view->show();
    click(view->buildIntentPrompt()->optInButton());
    // The card's shown event and the opt-in make 2. A value of 1 would mean that the callback ran
    // before the opt-in was reported.
    EXPECT_EQ(eventsAtHandOver, 2);
    click(view->buildIntentPrompt()->optInButton());
    EXPECT_EQ(recommendations, 2);
    // Opt-ins are not merged as the shown event is: two clicks give two opted-in events after the
    // single shown one.
    EXPECT_EQ(sent(),
        (QStringList { surfaceEvent("build_intent_prompt_shown", "modern_home_set"),
            surfaceEvent("build_intent_opted_in", "modern_home_set"),
            surfaceEvent("build_intent_opted_in", "modern_home_set") }));
}

TEST_F(SimplifiedCompletion, a_shown_score_card_left_unanswered_is_dismissed_before_done)
{
    // No score is stored here, which is what lets the score card appear.
    show(CompletionSurface::Prompt { BuildIntentSurface::noErrorsFound });
    ASSERT_NE(view->npsCard(), nullptr);
    // The card stands above the build-intent card.
    EXPECT_LT(view->npsCard()->geometry().top(), view->buildIntentPrompt()->geometry().top());
    test::saveScreenshot(view.get(), QStringLiteral("audit-completion-with-score-card"));
    reappear();
    click(view->doneButton());
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("nps_shown"), QStringLiteral("build_intent_prompt_shown"),
            QStringLiteral("nps_dismissed") }));
    // Shown, prompt shown and dismissed were all recorded when done ran, so the dismissal comes
    // before leaving the screen.
    EXPECT_EQ(eventsAtDone, 3);
}

TEST_F(SimplifiedCompletion, a_product_with_a_next_step_question_never_offers_the_card)
{
    // The product has to be swapped before show(), since the view is built under whichever product
    // is current.
    test::ScopedProductConfig product(test::promptsProduct());
    show(CompletionSurface::Excluded {});
    EXPECT_FALSE(view->showNPS());
    EXPECT_EQ(view->findChild<NPSFeedbackCard *>(), nullptr);
    click(view->doneButton());
    EXPECT_TRUE(recorded.events().isEmpty());
}

} // namespace
} // namespace qora
