/*
 * Builds the product configuration the prompt tests run with and swaps it in for the current one.
 * The configuration starts as the Java product, then gets two questions and a catalogue of offers;
 * the routes of the next-step options name catalogue entries by identifier, so the two have to be
 * changed together. Tests hold a scoped object that installs the result and restores the earlier
 * configuration when it is destroyed. The texts, limits and addresses here are compared literally
 * by the tests.
 */
#include "tests/Views/Offers/PromptsTestProduct.h"

namespace qora::test {

namespace {

// Fills in an offer with neither price nor disclosure, the same for the whole catalogue. A
// destination of std::nullopt makes an offer without a page. The designated initialisers have to
// stay in the order in which OfferSpec declares its fields.
OfferSpec offer(const QString &id, const QString &surface, const QString &title,
    const QString &body, const QString &actionLabel, std::optional<QUrl> destination,
    const QString &eligibilityReason)
{
    return OfferSpec {
        .offerID = id,
        .surface = surface,
        .title = title,
        .body = body,
        .actionLabel = actionLabel,
        .price = std::nullopt,
        .disclosure = std::nullopt,
        .destination = std::move(destination),
        .eligibilityReason = eligibilityReason,
    };
}

} // namespace

ProductConfig promptsProduct()
{
    // Whatever is not assigned below keeps the Java product's value.
    ProductConfig config = ProductConfig::java();
    config.copy.primaryCTA = QStringLiteral("Check my Mac");
    // The limit of 10 is deliberately easy to exceed: the tests type longer details and expect
    // them cut, "Duke's book club" to "Duke's boo". The third value of an option is the question
    // for its detail, and std::nullopt leaves that out.
    config.goalPrompt = GoalPrompt {
        .question = QStringLiteral("What brings you here?"),
        .subcopy = QStringLiteral("Pick the one closest to your goal."),
        .surface = QStringLiteral("welcome_goal"),
        .detailMaxChars = 10,
        .options = {
            { QStringLiteral("learn"), QStringLiteral("Learn Java"),
                QStringLiteral("Which course or book?") },
            { QStringLiteral("build"), QStringLiteral("Build an app"),
                QStringLiteral("What are you building?") },
            { QStringLiteral("run"), QStringLiteral("Run a Java program"), std::nullopt },
        },
    };
    // Each option carries an outcome besides its route, and the outcome ends up in the telemetry:
    // choosing "ai" is reported with "unsure". "course" and "docs" name the same offer, one by way
    // of the audit and one directly, so both kinds of route can be tested against a single
    // catalogue entry.
    config.nextStepPrompt = NextStepPrompt {
        .question = QStringLiteral("What would help most now?"),
        .leadIn = QStringLiteral("Java is ready. Pick what comes next, or see the "
                                 "[guide](https://guide.example/next)."),
        .surface = QStringLiteral("after_fix"),
        .options = {
            { QStringLiteral("course"), QStringLiteral("Take a course"), Outcome::ready,
                OfferRoute::Audit::followedBy(
                    OfferRoute::Content { QStringLiteral("java_course") }) },
            { QStringLiteral("build_software"), QStringLiteral("Build software"), Outcome::ready,
                OfferRoute::Audit {} },
            { QStringLiteral("stuck"), QStringLiteral("I'm still stuck"), Outcome::still_blocked,
                OfferRoute::GuidedHelpWTP {} },
            { QStringLiteral("ai"), QStringLiteral("Try AI coding tools"), Outcome::unsure,
                OfferRoute::AICodingInterest {} },
            { QStringLiteral("docs"), QStringLiteral("Read the docs"), Outcome::ready,
                OfferRoute::Content { QStringLiteral("java_course") } },
        },
    };
    // Every identifier is written twice, as the key and as the offer's own offerID, and nothing
    // here checks that they agree. The course address has a query so that a test can see it opened
    // whole.
    config.offerCatalog = {
        { QStringLiteral("java_course"),
            offer(QStringLiteral("java_course"), QStringLiteral("course_offer"),
                QStringLiteral("Learn Java step by step"),
                QStringLiteral("A free course that starts with `java -version`."),
                QStringLiteral("Open the course & notes"),
                QUrl(QStringLiteral("https://learn.example/java?ref=veltrim")),
                QStringLiteral("chose_course")) },
        { QStringLiteral("guided_help_plan"),
            offer(QStringLiteral("guided_help_plan"), QStringLiteral("guided_help"),
                QStringLiteral("Get a setup plan"),
                QStringLiteral("A person looks at your Mac's report and writes you a plan."),
                QStringLiteral("Send me a plan ($2)"), std::nullopt,
                QStringLiteral("still_blocked")) },
        { QStringLiteral("ai_coding_setup"),
            offer(QStringLiteral("ai_coding_setup"), QStringLiteral("ai_offer"),
                QStringLiteral("Set up AI coding tools"),
                QStringLiteral("We walk you through an assistant for your editor."),
                QStringLiteral("Show me how"), QUrl(QStringLiteral("https://ai.example/setup")),
                QStringLiteral("has_editor")) },
        { QStringLiteral("no_page"),
            offer(QStringLiteral("no_page"), QStringLiteral("plain_offer"),
                QStringLiteral("Nothing to open"), QStringLiteral("Only a message."),
                QStringLiteral("Unused"), std::nullopt, QStringLiteral("always")) },
        { QStringLiteral("local_app"),
            offer(QStringLiteral("local_app"), QStringLiteral("local_offer"),
                QStringLiteral("Not a web page"), QStringLiteral("Points at an application."),
                QStringLiteral("Launch it"),
                QUrl(QStringLiteral("file:///System/Applications/Calculator.app")),
                QStringLiteral("always")) },
    };
    return config;
}

// The current configuration is copied in the initialiser list, before the body replaces it; the
// other way round the new one would be saved as the previous.
ScopedProductConfig::ScopedProductConfig(ProductConfig config)
    : m_previous(ProductConfig::current())
{
    ProductConfig::setCurrent(std::move(config));
}

// Scopes that overlap have to end in reverse order, as local objects and members do, or an
// outdated configuration is put back.
ScopedProductConfig::~ScopedProductConfig()
{
    ProductConfig::setCurrent(m_previous);
}

} // namespace qora::test
