/*
 * Checks the value types that describe where the user is in the app and how they got there. The
 * enum tests run their tables through one shared helper that converts to text and back. The screen
 * and context tests check equality and hashing together, since these values are used as members of
 * a QSet, and they build their nested payloads with a common function so that two values can
 * differ in exactly one place.
 */
#include "QORAEngine/Model/Navigation.h"

#include "tests/Support/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qora {
namespace {

// Round trip of every listed value, then rejection of near misses.
template <class Enum>
void expectRawValues(
    const std::vector<std::pair<Enum, QString>> &table, const QStringList &rejected)
{
    // Both directions are checked, so a text changed on only one side of the conversion is caught.
    for (const auto &[value, text] : table) {
        EXPECT_EQ(value.rawValue(), text);
        const std::optional<Enum> parsed = Enum::fromRawValue(text);
        // Stops before the dereference below if parsing failed. ASSERT_TRUE returns from the
        // enclosing function, which is why this helper has to return void.
        ASSERT_TRUE(parsed.has_value()) << text.toStdString();
        EXPECT_TRUE(*parsed == value) << text.toStdString();
    }
    for (const QString &text : rejected)
        EXPECT_FALSE(Enum::fromRawValue(text).has_value()) << text.toStdString();
}

// The rejected texts show that nothing is trimmed or case-folded, and that the C++ name
// buildIntent is not accepted in place of build_intent.
TEST(AuditEntry, has_fixed_text_values_built_back_only_by_exact_match)
{
    expectRawValues<AuditEntry>(
        {
            { AuditEntry::heuristic, QStringLiteral("heuristic") },
            { AuditEntry::buildIntent, QStringLiteral("build_intent") },
            { AuditEntry::nextStepCourse, QStringLiteral("next_step_course") },
            { AuditEntry::nextStepBuildSoftware, QStringLiteral("next_step_build_software") },
            { AuditEntry::nextStepNotSure, QStringLiteral("next_step_not_sure") },
        },
        { QStringLiteral("buildIntent"), QStringLiteral("BUILD_INTENT"),
            QStringLiteral("Heuristic"), QStringLiteral(" heuristic"),
            QStringLiteral("build_intent "), QString() });
}

TEST(BuildIntentSurface, has_fixed_text_values_built_back_only_by_exact_match)
{
    expectRawValues<BuildIntentSurface>(
        {
            { BuildIntentSurface::postFix, QStringLiteral("post_fix") },
            { BuildIntentSurface::modernHomeSet, QStringLiteral("modern_home_set") },
            { BuildIntentSurface::noErrorsFound, QStringLiteral("no_errors_found") },
        },
        { QStringLiteral("postFix"), QStringLiteral("POST_FIX"), QStringLiteral("post-fix"),
            QString() });
}

TEST(StageOutcome, has_fixed_text_values_built_back_only_by_exact_match)
{
    expectRawValues<StageOutcome>(
        {
            { StageOutcome::rendered, QStringLiteral("rendered") },
            { StageOutcome::skippedAlreadyOk, QStringLiteral("skipped_already_ok") },
            { StageOutcome::skippedMissingBlocked, QStringLiteral("skipped_missing_blocked") },
        },
        { QStringLiteral("skippedAlreadyOk"), QStringLiteral("Rendered"), QString() });
}

TEST(CompletionSurface, tells_prompts_apart_by_surface_and_from_excluded)
{
    const CompletionSurface noErrors
        = CompletionSurface::Prompt { BuildIntentSurface::noErrorsFound };
    const CompletionSurface postFix = CompletionSurface::Prompt { BuildIntentSurface::postFix };
    const CompletionSurface excluded = CompletionSurface::Excluded {};
    EXPECT_NE(noErrors, excluded);
    EXPECT_NE(noErrors, postFix);
    EXPECT_EQ(noErrors,
        CompletionSurface(CompletionSurface::Prompt { BuildIntentSurface::noErrorsFound }));

    // Five items go in, but the second `excluded` and the newly built postFix prompt equal earlier
    // members, so three remain.
    const QSet<CompletionSurface> set { noErrors, postFix, excluded, excluded,
        CompletionSurface::Prompt { BuildIntentSurface::postFix } };
    EXPECT_EQ(set.size(), 3);
}

// Gives a context with all parts filled in, where only the goal varies. An empty optional stands
// for no goal. Two calls with the same goal give separately built but equal values.
AuditContext nextStepContext(const std::optional<QString> &goal)
{
    return AuditContext { AuditEntry::nextStepCourse, CompletionSurface::Excluded {},
        QORAAuditContext { QStringLiteral("course"), goal,
            OfferRoute::Content { QStringLiteral("course_offer") } } };
}

TEST(Screen, is_equal_only_for_the_same_case_and_payload)
{
    const AuditContext heuristic { AuditEntry::heuristic,
        CompletionSurface::Prompt { BuildIntentSurface::postFix }, std::nullopt };
    // No two entries may be equal, since the loop below takes equal indexes as the only reason for
    // equality. Several entries share a case and differ only in their payload, some of them deep
    // inside it.
    const QList<Screen> distinct = {
        Screen::Diagnose {},
        Screen::Audit { heuristic },
        Screen::Audit { AuditContext {
            AuditEntry::buildIntent, CompletionSurface::Excluded {}, std::nullopt } },
        Screen::Audit { nextStepContext(QStringLiteral("learn")) },
        Screen::Audit { nextStepContext(QStringLiteral("ship")) }, // differs only in qora.goal
        Screen::Audit { nextStepContext(std::nullopt) },
        Screen::NextStep {},
        Screen::ContentOffer { QStringLiteral("a") },
        Screen::ContentOffer { QStringLiteral("b") },
        Screen::GuidedHelpOffer {},
        Screen::AICodingOffer {},
    };
    // Compares all 11 × 11 pairs, so each pair is tried in both orders and each screen also
    // against itself.
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        for (qsizetype j = 0; j < distinct.size(); ++j)
            EXPECT_EQ(distinct[i] == distinct[j], i == j) << i << " vs " << j;
    }
}

TEST(Screen, hashes_equal_screens_alike_and_keeps_distinct_ones_apart_in_a_set)
{
    const Screen a = Screen::Audit { nextStepContext(QStringLiteral("learn")) };
    const Screen sameAsA = Screen::Audit { nextStepContext(QStringLiteral("learn")) };
    // Equal values must have equal hashes, or a QSet could store both. The reverse is not
    // required, so no test demands different hashes for different screens.
    EXPECT_EQ(qHash(a), qHash(sameAsA));
    EXPECT_EQ(qHash(Screen(Screen::ContentOffer { QStringLiteral("x") })),
        qHash(Screen(Screen::ContentOffer { QStringLiteral("x") })));

    // Nine items go in; the repeated Diagnose and `sameAsA` are dropped, which leaves seven.
    const QSet<Screen> set { Screen::Diagnose {}, Screen::Diagnose {}, Screen::NextStep {},
        Screen::GuidedHelpOffer {}, Screen::AICodingOffer {}, a, sameAsA,
        Screen::Audit { nextStepContext(QStringLiteral("ship")) },
        Screen::ContentOffer { QStringLiteral("x") } };
    EXPECT_EQ(set.size(), 7);
}

TEST(AuditContext, compares_and_hashes_every_field_including_the_next_step_choice)
{
    const AuditContext base = nextStepContext(QStringLiteral("learn"));
    EXPECT_EQ(base, nextStepContext(QStringLiteral("learn")));
    EXPECT_EQ(qHash(base), qHash(nextStepContext(QStringLiteral("learn"))));

    // Each copy below changes a single part of `base`. Writing through `qora->` needs the optional
    // to hold a value, which nextStepContext guarantees.
    AuditContext otherRoute = base;
    otherRoute.qora->thenRoute = OfferRoute::Audit {};
    AuditContext noRoute = base;
    noRoute.qora->thenRoute = std::nullopt;
    AuditContext otherStep = base;
    otherStep.qora->nextStep = QStringLiteral("build_software");
    AuditContext otherSurface = base;
    otherSurface.completionSurface = CompletionSurface::Prompt { BuildIntentSurface::postFix };
    AuditContext noQora = base;
    noQora.qora = std::nullopt;

    // All six survive only if equality sees every one of these changes. A hash collision alone
    // would not merge two members.
    const QSet<AuditContext> set { base, otherRoute, noRoute, otherStep, otherSurface, noQora };
    EXPECT_EQ(set.size(), 6);
}

} // namespace
} // namespace qora
