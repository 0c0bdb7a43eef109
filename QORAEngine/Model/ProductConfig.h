#pragma once

#include "QORAEngine/Model/Overloaded.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>
#include <variant>

namespace qora {

class DiagnosisProfile; // QORAEngine/Model/JavaProfile.h

// The outcome reported for a next-step choice; its text value leaves the program.
class Outcome {
public:
    enum Value {
        ready,
        still_blocked,
        unsure,
    };

    constexpr Outcome(Value value)
        : m_value(value)
    {
    }

    constexpr Value value() const { return m_value; }
    QString rawValue() const;
    // Exact, case-sensitive match of a text value; nothing for any other text.
    static std::optional<Outcome> fromRawValue(const QString &text);

    constexpr bool operator==(const Outcome &) const = default;

private:
    Value m_value;
};

size_t qHash(Outcome outcome, size_t seed = 0) noexcept;

// Where a next-step choice leads. Recursive: an audit may be followed by another route.
class OfferRoute {
public:
    // Show the catalogue offer with this id.
    struct Content {
        QString offerID;
        bool operator==(const Content &) const = default;
    };
    // Run the audit first, then follow the inner route (none: return home).
    class Audit {
    public:
        // An audit that returns home afterwards.
        Audit() = default;
        // An audit followed by `then`. A named function rather than a constructor, so that
        // Audit{Audit{}} cannot silently mean a copy instead of a nested route.
        static Audit followedBy(const OfferRoute &then);

        // The inner route; null when the audit returns home.
        const OfferRoute *then() const { return m_then.get(); }

        bool operator==(const Audit &other) const;

    private:
        std::shared_ptr<const OfferRoute> m_then; // immutable, so sharing keeps value semantics
    };
    struct GuidedHelpWTP {
        bool operator==(const GuidedHelpWTP &) const = default;
    };
    struct AICodingInterest {
        bool operator==(const AICodingInterest &) const = default;
    };

    using Value = std::variant<Content, Audit, GuidedHelpWTP, AICodingInterest>;

    template <VariantAlternative<Value> Case>
    OfferRoute(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    bool operator==(const OfferRoute &) const = default;

private:
    Value m_value;
};

size_t qHash(const OfferRoute &route, size_t seed = 0) noexcept;

struct ProductCopy {
    QString welcomeExplainer;
    QString primaryCTA; // welcome button and the goal question's continue button
};

struct ConsentCopy {
    QString whatTitle;
    QStringList whatBullets;
    QString privacyTitle;
    QStringList privacyBullets;
};

struct ProductURLs {
    QUrl articleBase;
    QUrl privacy;
    QUrl javaDownload;
    QUrl javaUnableToLocate;
    QUrl javaHome;
    QUrl commandLineTools;
    QUrl macosUpgrade;
    QUrl warpAffiliate;
};

struct OfferSpec {
    QString offerID;
    QString surface;
    QString title;
    QString body;
    QString actionLabel;
    std::optional<QString> price;
    std::optional<QString> disclosure;
    std::optional<QUrl> destination;
    QString eligibilityReason;
};

struct GoalOption {
    QString key;
    QString label;
    std::optional<QString> detailPrompt; // none: the option takes no free-text detail

    QString id() const { return key; }
};

struct GoalPrompt {
    QString question;
    QString subcopy;
    QString surface;
    int detailMaxChars = 0;
    QList<GoalOption> options;
};

struct NextStepOption {
    QString key;
    QString label;
    Outcome outcome;
    OfferRoute offer;

    QString id() const { return key; }
};

struct NextStepPrompt {
    QString question;
    QString leadIn;
    QString surface;
    QList<NextStepOption> options;
};

// Everything that differs between the products the engine serves. One build serves one product:
// the application installs its record with setCurrent() at launch, before any other thread
// exists; everything else reads current().
struct ProductConfig {
    QString appID;
    QString displayName;
    QString appSupportDirName;
    QString userDefaultsPrefix;
    QString shellConfigMarker;
    QString cacheDirName;
    ProductCopy copy;
    ProductURLs urls;
    ConsentCopy consent;
    std::shared_ptr<const DiagnosisProfile> diagnosisProfile;
    std::optional<GoalPrompt> goalPrompt;
    std::optional<NextStepPrompt> nextStepPrompt;
    QMap<QString, OfferSpec> offerCatalog; // by offer id

    // A copy of the process-wide configuration; the Java product's until setCurrent() runs.
    static ProductConfig current();
    static void setCurrent(ProductConfig config);
    // The Java product's configuration, built once on first use.
    static const ProductConfig &java();
};

} // namespace qora
