#pragma once

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/ProductConfig.h"

#include <QString>

#include <optional>
#include <variant>

namespace qora {

// The road into an audit; its text value is reported with the audit's events.
class AuditEntry {
public:
    enum Value {
        heuristic, // the diagnose screen's continue action
        buildIntent, // "See recommendations →" on the completion screen
        nextStepCourse,
        nextStepBuildSoftware,
        nextStepNotSure, // any other next-step option
    };

    constexpr AuditEntry(Value value)
        : m_value(value)
    {
    }

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    // Exact, case-sensitive match of a text value; nothing for any other text.
    static std::optional<AuditEntry> fromRawValue(const QString &text);

    constexpr bool operator==(const AuditEntry &) const = default;

private:
    Value m_value;
};

size_t qHash(AuditEntry entry, size_t seed = 0) noexcept;

// The surface name under which the completion screen reports its build-intent prompt.
class BuildIntentSurface {
public:
    enum Value {
        postFix,
        modernHomeSet,
        noErrorsFound,
    };

    constexpr BuildIntentSurface(Value value)
        : m_value(value)
    {
    }

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    // Exact, case-sensitive match of a text value; nothing for any other text.
    static std::optional<BuildIntentSurface> fromRawValue(const QString &text);

    constexpr bool operator==(const BuildIntentSurface &) const = default;

private:
    Value m_value;
};

size_t qHash(BuildIntentSurface surface, size_t seed = 0) noexcept;

// Whether the simplified completion screen shows its build-intent prompt, and under which surface.
class CompletionSurface {
public:
    struct Prompt {
        BuildIntentSurface surface;
        bool operator==(const Prompt &) const = default;
    };
    struct Excluded {
        bool operator==(const Excluded &) const = default;
    };

    using Value = std::variant<Prompt, Excluded>;

    template <VariantAlternative<Value> Case>
    CompletionSurface(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    bool operator==(const CompletionSurface &) const = default;

private:
    Value m_value;
};

size_t qHash(const CompletionSurface &surface, size_t seed = 0) noexcept;

// A stage's decision in the staged audit for one profile; its text value leaves the program.
class StageOutcome {
public:
    enum Value {
        rendered, // shown, waiting for the user
        skippedAlreadyOk, // nothing to do on this Mac
        skippedMissingBlocked, // does not apply to this user
    };

    constexpr StageOutcome(Value value)
        : m_value(value)
    {
    }

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    // Exact, case-sensitive match of a text value; nothing for any other text.
    static std::optional<StageOutcome> fromRawValue(const QString &text);

    constexpr bool operator==(const StageOutcome &) const = default;

private:
    Value m_value;
};

size_t qHash(StageOutcome outcome, size_t seed = 0) noexcept;

// The next-step choice that led into an audit.
struct QORAAuditContext {
    QString nextStep; // the chosen option's key
    std::optional<QString> goal;
    std::optional<OfferRoute> thenRoute; // none: back to the start after the final report

    bool operator==(const QORAAuditContext &) const = default;
};

size_t qHash(const QORAAuditContext &context, size_t seed = 0) noexcept;

// How an audit was entered.
struct AuditContext {
    AuditEntry entry = AuditEntry::heuristic;
    CompletionSurface completionSurface = CompletionSurface::Excluded {};
    std::optional<QORAAuditContext> qora; // only when chosen in the next-step question

    bool operator==(const AuditContext &) const = default;
};

size_t qHash(const AuditContext &context, size_t seed = 0) noexcept;

// One entry of the navigation stack; the stack identifies its entries by value.
class Screen {
public:
    struct Diagnose {
        bool operator==(const Diagnose &) const = default;
    };
    struct Audit {
        AuditContext context;
        bool operator==(const Audit &) const = default;
    };
    struct NextStep {
        bool operator==(const NextStep &) const = default;
    };
    struct ContentOffer {
        QString offerID;
        bool operator==(const ContentOffer &) const = default;
    };
    struct GuidedHelpOffer {
        bool operator==(const GuidedHelpOffer &) const = default;
    };
    struct AICodingOffer {
        bool operator==(const AICodingOffer &) const = default;
    };

    using Value
        = std::variant<Diagnose, Audit, NextStep, ContentOffer, GuidedHelpOffer, AICodingOffer>;

    template <VariantAlternative<Value> Case>
    Screen(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    bool operator==(const Screen &) const = default;

private:
    Value m_value;
};

size_t qHash(const Screen &screen, size_t seed = 0) noexcept;

} // namespace qora
