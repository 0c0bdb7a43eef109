/*
 * Converts the enum wrappers to and from their text values and hashes the navigation values. One
 * table per enum serves both directions through two shared search templates, so what rawValue()
 * writes, fromRawValue() reads back as the same value. The hashes build on each other: a Screen
 * mixes its case index with its payload, and an audit payload mixes in its entry, completion
 * surface and optional next-step choice.
 */
#include "QORAEngine/Model/Navigation.h"

#include <QHashFunctions>

#include <array>
#include <utility>

namespace qora {

namespace {

// Enum appears in the parameters only as Enum::Value, from which it cannot be deduced, so callers
// name it; N comes from the table.
template <class Enum, size_t N>
QString rawValueOf(typename Enum::Value value,
    const std::array<std::pair<typename Enum::Value, const char16_t *>, N> &table)
{
    for (const auto &[v, text] : table) {
        if (v == value)
            return QString::fromUtf16(text);
    }
    // Reached only by a value without a row in its table, which is undefined behaviour in release
    // builds. Each new enum value therefore needs a row.
    Q_UNREACHABLE();
    return QString();
}

template <class Enum, size_t N>
std::optional<Enum> fromRawValueOf(const QString &text,
    const std::array<std::pair<typename Enum::Value, const char16_t *>, N> &table)
{
    for (const auto &[v, raw] : table) {
        if (text == QStringView(raw))
            return Enum(v);
    }
    return std::nullopt;
}

// Keep the array size equal to the number of rows. Too many rows do not compile, but too few leave
// a row with a null text, which would match an empty string in fromRawValueOf().
const std::array<std::pair<AuditEntry::Value, const char16_t *>, 5> auditEntryTexts { {
    { AuditEntry::heuristic, u"heuristic" },
    { AuditEntry::buildIntent, u"build_intent" },
    { AuditEntry::nextStepCourse, u"next_step_course" },
    { AuditEntry::nextStepBuildSoftware, u"next_step_build_software" },
    { AuditEntry::nextStepNotSure, u"next_step_not_sure" },
} };

const std::array<std::pair<BuildIntentSurface::Value, const char16_t *>, 3> buildIntentTexts { {
    { BuildIntentSurface::postFix, u"post_fix" },
    { BuildIntentSurface::modernHomeSet, u"modern_home_set" },
    { BuildIntentSurface::noErrorsFound, u"no_errors_found" },
} };

const std::array<std::pair<StageOutcome::Value, const char16_t *>, 3> stageOutcomeTexts { {
    { StageOutcome::rendered, u"rendered" },
    { StageOutcome::skippedAlreadyOk, u"skipped_already_ok" },
    { StageOutcome::skippedMissingBlocked, u"skipped_missing_blocked" },
} };

size_t hashOptional(const std::optional<QString> &text, size_t seed)
{
    // The presence flag is mixed in so that an absent text and an empty one, which compare
    // unequal, also get different hash input.
    return text ? qHashMulti(seed, true, *text) : ::qHash(false, seed);
}

} // namespace

QString AuditEntry::rawValue() const
{
    return rawValueOf<AuditEntry>(m_value, auditEntryTexts);
}

std::optional<AuditEntry> AuditEntry::fromRawValue(const QString &text)
{
    return fromRawValueOf<AuditEntry>(text, auditEntryTexts);
}

size_t qHash(AuditEntry entry, size_t seed) noexcept
{
    // The cast and the :: matter: an unqualified call with the bare enum value would convert it
    // back to AuditEntry and recurse.
    return ::qHash(static_cast<int>(entry.value()), seed);
}

QString BuildIntentSurface::rawValue() const
{
    return rawValueOf<BuildIntentSurface>(m_value, buildIntentTexts);
}

std::optional<BuildIntentSurface> BuildIntentSurface::fromRawValue(const QString &text)
{
    return fromRawValueOf<BuildIntentSurface>(text, buildIntentTexts);
}

size_t qHash(BuildIntentSurface surface, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(surface.value()), seed);
}

QString StageOutcome::rawValue() const
{
    return rawValueOf<StageOutcome>(m_value, stageOutcomeTexts);
}

std::optional<StageOutcome> StageOutcome::fromRawValue(const QString &text)
{
    return fromRawValueOf<StageOutcome>(text, stageOutcomeTexts);
}

size_t qHash(StageOutcome outcome, size_t seed) noexcept
{
    return ::qHash(static_cast<int>(outcome.value()), seed);
}

size_t qHash(const CompletionSurface &surface, size_t seed) noexcept
{
    // The leading 0 or 1 marks the case, since Excluded has no payload to hash.
    return std::visit(
        Overloaded {
            [seed](const CompletionSurface::Prompt &c) { return qHashMulti(seed, 0, c.surface); },
            [seed](const CompletionSurface::Excluded &) { return ::qHash(1, seed); },
        },
        surface.value());
}

size_t qHash(const QORAAuditContext &context, size_t seed) noexcept
{
    seed = qHashMulti(seed, context.nextStep);
    seed = hashOptional(context.goal, seed);
    return context.thenRoute ? qHashMulti(seed, true, *context.thenRoute) : ::qHash(false, seed);
}

size_t qHash(const AuditContext &context, size_t seed) noexcept
{
    seed = qHashMulti(seed, context.entry, context.completionSurface);
    return context.qora ? qHashMulti(seed, true, *context.qora) : ::qHash(false, seed);
}

size_t qHash(const Screen &screen, size_t seed) noexcept
{
    // The case index comes first so that cases without payload hash apart.
    const size_t caseSeed = ::qHash(screen.value().index(), seed);
    // The generic lambda serves the cases without payload. A new case with a payload would land
    // there too and still agree with equality, but all its values would share one hash until it
    // gets its own lambda.
    return std::visit(
        Overloaded {
            [caseSeed](const Screen::Audit &c) { return qHash(c.context, caseSeed); },
            [caseSeed](const Screen::ContentOffer &c) { return qHash(c.offerID, caseSeed); },
            [caseSeed](const auto &) { return caseSeed; },
        },
        screen.value());
}

} // namespace qora
