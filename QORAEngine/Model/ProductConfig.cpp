/*
 * Supplies the value behaviour of outcomes and offer routes (text, comparison, hashing) and the
 * configuration that the process reads. A route may hold an audit that holds a further route, so
 * equality and hashing both descend through the chain and have to agree with each other. The Java
 * record is built once and seeds a mutable slot guarded by a mutex. Readers get their own copy of
 * that slot, and a replacement changes only what later reads return.
 */
#include "QORAEngine/Model/ProductConfig.h"

#include "QORAEngine/Model/JavaProfile.h"

#include <qora/BuildSettings.h>

#include <QHashFunctions>

#include <mutex>

namespace qora {

// Maps each enumerator to its external text. fromRawValue() searches through this same mapping, so
// the two directions cannot drift apart.
QString Outcome::rawValue() const
{
    // There is no default label, so a compiler that checks switches can warn when a new enumerator
    // has no text.
    switch (m_value) {
    case ready:
        return QStringLiteral("ready");
    case still_blocked:
        return QStringLiteral("still_blocked");
    case unsure:
        return QStringLiteral("unsure");
    }
    // Reaching this point is undefined behaviour in a release build, so m_value must hold one of
    // the enumerators above.
    Q_UNREACHABLE();
    return QString();
}

std::optional<Outcome> Outcome::fromRawValue(const QString &text)
{
    // A new enumerator must be added to this list too, otherwise its own text would come back as
    // nullopt. "unsure" matches on the third pass; "Unsure" matches nothing.
    for (Outcome outcome : { Outcome(ready), Outcome(still_blocked), Outcome(unsure) }) {
        if (outcome.rawValue() == text)
            return outcome;
    }
    return std::nullopt;
}

size_t qHash(Outcome outcome, size_t seed) noexcept
{
    // The cast and the leading :: pick Qt's integer hash instead of the overloads in this
    // namespace.
    return ::qHash(static_cast<int>(outcome.value()), seed);
}

OfferRoute::Audit OfferRoute::Audit::followedBy(const OfferRoute &then)
{
    Audit audit;
    // The route is copied into a shared const node, so later changes to the argument do not reach
    // the audit, while copies of the audit share the node.
    audit.m_then = std::make_shared<const OfferRoute>(then);
    return audit;
}

// Compares inner routes by content. A defaulted comparison would compare pointers and call two
// separately built but identical audits different.
bool OfferRoute::Audit::operator==(const Audit &other) const
{
    // Two audits that return home are equal, and one with a route never equals one without. Past
    // this test both pointers can be dereferenced.
    if (!m_then || !other.m_then)
        return !m_then && !other.m_then;
    return *m_then == *other.m_then;
}

size_t qHash(const OfferRoute &route, size_t seed) noexcept
{
    // The case index comes first so that cases without payload hash apart.
    const size_t caseSeed = ::qHash(route.value().index(), seed);
    return std::visit(
        Overloaded {
            [caseSeed](const OfferRoute::Content &c) { return qHash(c.offerID, caseSeed); },
            [caseSeed](const OfferRoute::Audit &c) {
                // The hashed bool separates an audit with no successor from one with a nested
                // route. Hashing *then re-enters this function, one level per nested audit.
                const OfferRoute *then = c.then();
                return then ? qHashMulti(caseSeed, true, *then) : ::qHash(false, caseSeed);
            },
            [caseSeed](const OfferRoute::GuidedHelpWTP &) { return caseSeed; },
            [caseSeed](const OfferRoute::AICodingInterest &) { return caseSeed; },
        },
        route.value());
}

namespace {

QUrl articleURL(const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // With a host set, QUrl accepts only an empty path or one that starts with a slash, so callers
    // pass "/java/download" or nothing.
    url.setHost(QString::fromUtf8(build::articleSiteHost));
    url.setPath(path);
    return url;
}

ProductConfig makeJava()
{
    // This link has its own host and a query, so it is assembled here and not through
    // articleURL().
    QUrl warpAffiliate;
    warpAffiliate.setScheme(QStringLiteral("https"));
    warpAffiliate.setHost(QString::fromUtf8(build::terminalVendorHost));
    warpAffiliate.setPath(QStringLiteral("/mac-terminal"));
    warpAffiliate.setQuery(QStringLiteral("utm_source=corbelle&utm_medium=app"
                                          "&utm_campaign=corbelle_20260516"
                                          "&utm_content=veltrim_audit"));

    // Designated initializers must keep the declaration order of the header. The empty prompts and
    // catalogue mean this product asks no goal or next-step question and has no offers.
    return ProductConfig{
        .appID = QStringLiteral("vlt-java"),
        .displayName = QStringLiteral("Veltrim for Java"),
        .appSupportDirName = QStringLiteral("Veltrim"),
        .userDefaultsPrefix = QString::fromUtf8(build::userDefaultsPrefix),
        .shellConfigMarker = QStringLiteral("Veltrim"),
        .cacheDirName = QStringLiteral("Veltrim"),
        .copy =
            ProductCopy{
                .welcomeExplainer = QStringLiteral("Diagnose and fix common Mac setup errors."),
                .primaryCTA = QStringLiteral("Diagnose Java"),
            },
        .urls =
            ProductURLs{
                .articleBase = articleURL(QString()),
                .privacy = articleURL(QStringLiteral("/veltrim/privacy")),
                .javaDownload = articleURL(QStringLiteral("/java/download")),
                .javaUnableToLocate = articleURL(QStringLiteral("/java/unable-to-locate")),
                .javaHome = articleURL(QStringLiteral("/java/java-home")),
                .commandLineTools = articleURL(QStringLiteral("/commandlinetools")),
                .macosUpgrade = articleURL(QStringLiteral("/macos/upgrade")),
                .warpAffiliate = warpAffiliate,
            },
        .consent =
            ConsentCopy{
                .whatTitle = QStringLiteral("What this app does"),
                .whatBullets = {
                    QStringLiteral("Checks and installs Java, if you wish."),
                    QStringLiteral("Performs a system check for your Mac setup."),
                    QStringLiteral("Asks for your permission before installing or changing "
                                   "anything."),
                },
                .privacyTitle = QStringLiteral("Your privacy and Mac integrity are respected"),
                .privacyBullets = {
                    QStringLiteral("The app never identifies you and never records your IP "
                                   "address."),
                    QStringLiteral("No passwords or file contents are ever recorded."),
                    QStringLiteral("Usage events are anonymous."),
                    QStringLiteral("The “How did we do?” score is reported anonymously."),
                    QStringLiteral("A random session ID is created for anonymous usage counts."),
                },
            },
        .diagnosisProfile = std::make_shared<const JavaProfile>(),
        .goalPrompt = std::nullopt,
        .nextStepPrompt = std::nullopt,
        .offerCatalog = {},
    };
}

// The single write happens at launch before other threads exist; the lock keeps later reads
// from background work well-defined even if a test swaps the configuration.
std::mutex &currentMutex()
{
    static std::mutex mutex;
    return mutex;
}

ProductConfig &currentSlot()
{
    // Starts as a copy of the Java record, so replacing the slot leaves java() unchanged. Callers
    // must hold currentMutex() while they use the reference.
    static ProductConfig slot = ProductConfig::java();
    return slot;
}

} // namespace

const ProductConfig &ProductConfig::java()
{
    static const ProductConfig config = makeJava();
    return config;
}

ProductConfig ProductConfig::current()
{
    std::lock_guard lock(currentMutex());
    // The returned copy is made before the lock is released; a reference would let callers read
    // during a later setCurrent().
    return currentSlot();
}

void ProductConfig::setCurrent(ProductConfig config)
{
    std::lock_guard lock(currentMutex());
    // The parameter is already the caller's copy, so only a move happens under the lock.
    currentSlot() = std::move(config);
}

} // namespace qora
