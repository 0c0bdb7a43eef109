/*
 * Checks the built-in Java product: its texts, links and diagnosis rules, and the process-wide
 * slot that holds the current product. Hosts and the settings prefix come from the build settings,
 * so the expected values are put together from the same constants, while the other texts are
 * compared literally. The later tests cover two value types, Outcome and the recursive OfferRoute,
 * through equality, hashing and copying. Tests that write to the current product must put the Java
 * product back, because later tests in the process read the same slot.
 */
#include "QORAEngine/Model/ProductConfig.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "tests/Support/QtPrinters.h"

#include <qora/BuildSettings.h>

#include <QSet>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qora {
namespace {

// Built from the configured host, so the link tests hold for whichever host the build sets.
QString articleSite()
{
    return QStringLiteral("https://") + QString::fromUtf8(build::articleSiteHost);
}

// Texts are compared word for word, and the bullet lists also in their order. A change of wording
// has to be made here as well.
TEST(ProductConfig, java_product_has_its_names_and_texts)
{
    const ProductConfig &java = ProductConfig::java();
    EXPECT_EQ(java.appID, QStringLiteral("vlt-java"));
    EXPECT_EQ(java.displayName, QStringLiteral("Veltrim for Java"));
    EXPECT_EQ(java.appSupportDirName, QStringLiteral("Veltrim"));
    EXPECT_EQ(java.userDefaultsPrefix, QString::fromUtf8(build::userDefaultsPrefix));
    // The comparison above would also pass if the build setting were empty, so that case is ruled
    // out separately.
    EXPECT_FALSE(java.userDefaultsPrefix.isEmpty());
    EXPECT_EQ(java.shellConfigMarker, QStringLiteral("Veltrim"));
    EXPECT_EQ(java.cacheDirName, QStringLiteral("Veltrim"));
    EXPECT_EQ(
        java.copy.welcomeExplainer, QStringLiteral("Diagnose and fix common Mac setup errors."));
    EXPECT_EQ(java.copy.primaryCTA, QStringLiteral("Diagnose Java"));

    EXPECT_EQ(java.consent.whatTitle, QStringLiteral("What this app does"));
    EXPECT_EQ(java.consent.whatBullets,
        QStringList({ QStringLiteral("Checks and installs Java, if you wish."),
            QStringLiteral("Performs a system check for your Mac setup."),
            QStringLiteral("Asks for your permission before installing or "
                           "changing anything.") }));
    EXPECT_EQ(
        java.consent.privacyTitle, QStringLiteral("Your privacy and Mac integrity are respected"));
    EXPECT_EQ(java.consent.privacyBullets,
        QStringList({ QStringLiteral("The app never identifies you and never records your "
                                     "IP address."),
            QStringLiteral("No passwords or file contents are ever recorded."),
            QStringLiteral("Usage events are anonymous."),
            QStringLiteral("The \u201CHow did we do?\u201D score is reported "
                           "anonymously."),
            QStringLiteral("A random session ID is created for anonymous usage "
                           "counts.") }));
}

// Prompts that are not set are empty optionals, not prompts with empty texts, and looking up an
// offer in the empty catalog simply finds nothing.
TEST(ProductConfig, java_product_takes_every_fallback_of_the_optional_parts)
{
    const ProductConfig &java = ProductConfig::java();
    EXPECT_FALSE(java.goalPrompt.has_value());
    EXPECT_FALSE(java.nextStepPrompt.has_value());
    EXPECT_TRUE(java.offerCatalog.isEmpty());
    EXPECT_FALSE(java.offerCatalog.contains(QStringLiteral("guided_help_plan")));
}

TEST(ProductConfig, java_product_diagnoses_with_the_java_rules)
{
    const ProductConfig &java = ProductConfig::java();
    // An assertion rather than an expectation, since the profile is dereferenced further down.
    ASSERT_NE(java.diagnosisProfile, nullptr);
    // The profile is held through a base type, so the cast shows which class is really behind it.
    // The diagnosis below then checks that it works when called through that base.
    EXPECT_NE(dynamic_cast<const JavaProfile *>(java.diagnosisProfile.get()), nullptr);
    const JDKInfo jdk { QStringLiteral("21.0.2"), QString(), QStringLiteral("arm64"),
        QUrl::fromLocalFile(QStringLiteral("/opt/jdk21")) };
    // A JDK 21 with no JAVA_HOME must give D2 and name that JDK.
    EXPECT_TRUE(
        java.diagnosisProfile->diagnose(ProbeBundle { std::nullopt, { jdk }, {}, std::nullopt })
        == Diagnosis { Diagnosis::D2_HomeUnset { jdk } });
}

TEST(ProductConfig, java_product_links_to_fixed_paths_on_the_configured_hosts)
{
    const ProductURLs &urls = ProductConfig::java().urls;
    const struct {
        const char *name;
        QUrl url;
        QString expected;
    } cases[] = {
        { "articleBase", urls.articleBase, articleSite() },
        { "privacy", urls.privacy, articleSite() + QStringLiteral("/veltrim/privacy") },
        { "javaDownload", urls.javaDownload, articleSite() + QStringLiteral("/java/download") },
        { "javaUnableToLocate", urls.javaUnableToLocate,
            articleSite() + QStringLiteral("/java/unable-to-locate") },
        { "javaHome", urls.javaHome, articleSite() + QStringLiteral("/java/java-home") },
        { "commandLineTools", urls.commandLineTools,
            articleSite() + QStringLiteral("/commandlinetools") },
        { "macosUpgrade", urls.macosUpgrade, articleSite() + QStringLiteral("/macos/upgrade") },
        { "warpAffiliate", urls.warpAffiliate,
            QStringLiteral("https://") + QString::fromUtf8(build::terminalVendorHost)
                + QStringLiteral("/mac-terminal?utm_source=corbelle&utm_medium=app&utm_campaign="
                                 "corbelle_20260516&utm_content=veltrim_audit") },
    };
    // The name in each message tells which link failed, since all of them share these three
    // checks.
    for (const auto &c : cases) {
        EXPECT_TRUE(c.url.isValid()) << c.name;
        EXPECT_EQ(c.url.scheme(), QStringLiteral("https")) << c.name;
        // The fully encoded form is the text with percent escapes kept, so escaping differences
        // are not hidden by a decoded display form.
        EXPECT_EQ(c.url.toString(QUrl::FullyEncoded), c.expected) << c.name;
    }
    // The base has no path at all, not even a slash, so the other links can start their paths with
    // one.
    EXPECT_TRUE(urls.articleBase.path().isEmpty());
    // Compares the complete query, so a lost, added or reordered parameter fails.
    EXPECT_EQ(urls.warpAffiliate.query(),
        QStringLiteral("utm_source=corbelle&utm_medium=app&"
                       "utm_campaign=corbelle_20260516&"
                       "utm_content=veltrim_audit"));
}

TEST(ProductConfigDeathTest, current_is_the_java_product_before_anything_sets_it)
{
    // Runs in a fresh process, so the slot really is read before any assignment.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in a child process that can report back only through its exit code: 0 if all
    // five comparisons hold, otherwise 1. The profile is compared as a pointer, so the current
    // product must share the profile object of the Java product and not hold another one of the
    // same class.
    EXPECT_EXIT(
        {
            const ProductConfig current = ProductConfig::current();
            const bool isJava = current.appID == QStringLiteral("vlt-java")
                && current.displayName == QStringLiteral("Veltrim for Java")
                && current.userDefaultsPrefix == ProductConfig::java().userDefaultsPrefix
                && current.diagnosisProfile == ProductConfig::java().diagnosisProfile
                && current.urls.privacy == ProductConfig::java().urls.privacy;
            std::exit(isJava ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(ProductConfig, current_returns_a_copy_and_set_current_replaces_it)
{
    // Changing the returned value must not reach the slot, which the next call to current() shows.
    ProductConfig copy = ProductConfig::current();
    copy.displayName = QStringLiteral("Changed locally");
    EXPECT_EQ(ProductConfig::current().displayName, QStringLiteral("Veltrim for Java"));

    // Starts from a copy of the Java product, so the change of appID must not show in java()
    // either, even after the copy becomes current.
    ProductConfig other = ProductConfig::java();
    other.appID = QStringLiteral("vlt-other");
    ProductConfig::setCurrent(other);
    EXPECT_EQ(ProductConfig::current().appID, QStringLiteral("vlt-other"));
    EXPECT_EQ(ProductConfig::java().appID, QStringLiteral("vlt-java"));

    // Puts the Java product back for the tests that run after this one in the same process.
    ProductConfig::setCurrent(ProductConfig::java());
    EXPECT_EQ(ProductConfig::current().appID, QStringLiteral("vlt-java"));
}

TEST(Outcome, is_built_only_from_its_exact_text_values)
{
    const std::pair<Outcome, QString> table[] = {
        { Outcome::ready, QStringLiteral("ready") },
        { Outcome::still_blocked, QStringLiteral("still_blocked") },
        { Outcome::unsure, QStringLiteral("unsure") },
    };
    // Checks both directions for each value. The second comparison sets an optional against a
    // plain value, so it also fails if parsing gives nothing.
    for (const auto &[outcome, text] : table) {
        EXPECT_EQ(outcome.rawValue(), text);
        EXPECT_EQ(Outcome::fromRawValue(text), outcome);
    }
    // Other letter case, another separator, an added space and an empty text are all refused.
    for (const QString &text : { QStringLiteral("Still_Blocked"), QStringLiteral("STILL_BLOCKED"),
             QStringLiteral("stillBlocked"), QStringLiteral("still-blocked"), QString(),
             QStringLiteral(" ready") }) {
        EXPECT_EQ(Outcome::fromRawValue(text), std::nullopt) << text.toStdString();
    }
}

TEST(Outcome, hashes_consistently_with_equality)
{
    // Four items but two distinct ones, because a value parsed from text must equal and hash like
    // the constant. The dereference relies on "unsure" being a valid text.
    const QSet<Outcome> set { Outcome::ready, Outcome::ready, Outcome::unsure,
        *Outcome::fromRawValue(QStringLiteral("unsure")) };
    EXPECT_EQ(set.size(), 2);
    EXPECT_TRUE(set.contains(Outcome::ready));
    EXPECT_FALSE(set.contains(Outcome::still_blocked));
}

TEST(OfferRoute, compares_inner_routes_recursively)
{
    const OfferRoute home = OfferRoute::Audit {};
    const OfferRoute thenContent
        = OfferRoute::Audit::followedBy(OfferRoute::Content { QStringLiteral("x") });
    // Two routes built separately, so they can be equal only if the inner routes are compared by
    // content and not by address.
    const OfferRoute nestedA = OfferRoute::Audit::followedBy(OfferRoute::Audit {});
    const OfferRoute nestedB = OfferRoute::Audit::followedBy(OfferRoute::Audit {});

    // Tried in both orders, since a comparison that looked only at the left side's inner route
    // could pass one of them.
    EXPECT_FALSE(home == thenContent);
    EXPECT_FALSE(thenContent == home);
    EXPECT_TRUE(nestedA == nestedB);
    EXPECT_EQ(qHash(nestedA), qHash(nestedB));
    EXPECT_FALSE(nestedA == home);
    EXPECT_FALSE(
        OfferRoute(OfferRoute::Audit::followedBy(OfferRoute::Content { QStringLiteral("y") }))
        == thenContent);
    EXPECT_TRUE(
        OfferRoute(OfferRoute::Audit::followedBy(OfferRoute::Content { QStringLiteral("x") }))
        == thenContent);
    // Different cases are never equal, not even when neither side carries any content worth
    // comparing, as in the second line.
    EXPECT_FALSE(OfferRoute(OfferRoute::GuidedHelpWTP {}) == OfferRoute::AICodingInterest {});
    EXPECT_FALSE(OfferRoute(OfferRoute::Content { QString() }) == OfferRoute::GuidedHelpWTP {});
}

TEST(OfferRoute, hashes_consistently_with_equality_in_a_set)
{
    // Ten items, of which three repeat an earlier one. The nesting depth counts: an Audit alone,
    // one followed by an Audit, and one followed by two are three different members. Content "x"
    // also differs from an Audit followed by that content.
    const QSet<OfferRoute> set {
        OfferRoute::Audit {},
        OfferRoute::Audit {},
        OfferRoute::Audit::followedBy(OfferRoute::Audit {}),
        OfferRoute::Audit::followedBy(OfferRoute::Audit {}),
        OfferRoute::Audit::followedBy(OfferRoute::Audit::followedBy(OfferRoute::Audit {})),
        OfferRoute::Audit::followedBy(OfferRoute::Content { QStringLiteral("x") }),
        OfferRoute::Content { QStringLiteral("x") },
        OfferRoute::GuidedHelpWTP {},
        OfferRoute::AICodingInterest {},
        OfferRoute::AICodingInterest {},
    };
    EXPECT_EQ(set.size(), 7);
}

TEST(OfferRoute, copies_keep_their_inner_route)
{
    OfferRoute route = OfferRoute::Audit::followedBy(OfferRoute::Content { QStringLiteral("x") });
    // The source is overwritten after the copy, so the copy must keep the inner route alive
    // without it.
    const OfferRoute copy = route;
    route = OfferRoute::GuidedHelpWTP {};
    // Gives a null pointer if the route holds another case. The pointer refers into `copy`, which
    // outlives its use here.
    const OfferRoute::Audit *audit = copy.as<OfferRoute::Audit>();
    ASSERT_NE(audit, nullptr);
    // then() is null for an Audit without a following route, so it is checked before the
    // dereference.
    ASSERT_NE(audit->then(), nullptr);
    EXPECT_TRUE(*audit->then() == OfferRoute::Content { QStringLiteral("x") });
}

} // namespace
} // namespace qora
