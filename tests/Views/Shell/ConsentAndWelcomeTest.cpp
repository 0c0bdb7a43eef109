/*
 * Drives the consent and welcome screens as widgets and checks what they show and what their
 * controls cause. The fixture records telemetry events and supplies fixture services, so a test
 * can click a control and then look at three places: the stored consent flag, the recorded events
 * and the navigation path. Consent has a required order, with the flag stored first, the event
 * sent next and the caller told last. The welcome screen reports nothing and only changes the
 * navigation.
 */
#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "QORAEngine/Views/Shell/ConsentView.h"
#include "QORAEngine/Views/Shell/WelcomeView.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace qora {
namespace {

// Member order matters. The recorder's callback writes into `recorded`, and the environment is
// built from the bundle's services, so each is declared after what it uses and destroyed before
// it.
class ConsentAndWelcome : public ::testing::Test {
protected:
    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    test::FixtureBundle bundle;
    ViewEnvironment environment { bundle.services(), nullptr };
};

TEST_F(ConsentAndWelcome, the_consent_screen_shows_the_products_texts_in_order)
{
    ConsentView consent(&environment, [] {});
    QStringList texts;
    // `findChildren` walks the widget tree recursively, so the expected order is that of the
    // children in the tree and not of their positions on screen. The button's text is absent from
    // the list because a QPushButton is no QLabel.
    for (const QLabel *label : consent.findChildren<QLabel *>())
        texts.append(test::shownText(label));

    EXPECT_EQ(texts,
        (QStringList {
            QStringLiteral("Welcome to Veltrim for Java"),
            QStringLiteral("What this app does"),
            QStringLiteral("\u2022 Checks and installs Java, if you wish."),
            QStringLiteral("\u2022 Performs a system check for your Mac setup."),
            QStringLiteral(
                "\u2022 Asks for your permission before installing or changing anything."),
            QStringLiteral("Your privacy and Mac integrity are respected"),
            QStringLiteral(
                "\u2022 The app never identifies you and never records your IP address."),
            QStringLiteral("\u2022 No passwords or file contents are ever recorded."),
            QStringLiteral("\u2022 Usage events are anonymous."),
            QStringLiteral("\u2022 The \u201CHow did we do?\u201D score is reported anonymously."),
            QStringLiteral("\u2022 A random session ID is created for anonymous usage counts."),
            QStringLiteral("Read the privacy details:"),
        }));
    // A QLabel guesses the format of its text by default and would render anything that looks like
    // HTML. Labels other than bullets must therefore be set to plain text explicitly; bullets have
    // a test of their own below.
    for (const QLabel *label : consent.findChildren<QLabel *>()) {
        if (!qobject_cast<const BulletLabel *>(label)) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }

    auto *continueButton = consent.findChild<QPushButton *>(QStringLiteral("consent-continue"));
    ASSERT_NE(continueButton, nullptr);
    EXPECT_EQ(continueButton->text(), QStringLiteral("Continue"));
}

TEST_F(ConsentAndWelcome, bullet_texts_with_markup_characters_are_shown_as_given)
{
    ProductConfig product = ProductConfig::java();
    product.consent.whatBullets = { QStringLiteral("Reads <b>~/.zprofile</b> & *nothing* else.") };
    // The changed product is current only while the view is being built. It is put back before the
    // first assertion, so a failure that ends this test can't leave the altered texts to later
    // ones. The checks thus also rely on the view having taken its texts in its constructor.
    ProductConfig::setCurrent(product);
    ConsentView consent(&environment, [] {});
    ProductConfig::setCurrent(ProductConfig::java());

    const QList<BulletLabel *> bullets = consent.findChildren<BulletLabel *>();
    ASSERT_FALSE(bullets.isEmpty());
    EXPECT_EQ(test::shownText(bullets.first()),
        QStringLiteral("\u2022 Reads <b>~/.zprofile</b> & *nothing* else."));
    // A single run means one format for the whole bullet. Had `<b>` or `*nothing*` been read as
    // markup, the text would be split into several runs.
    EXPECT_EQ(test::shownRuns(bullets.first()).size(), 1) << "nothing is formatted";
}

struct PrivacyLabelCase {
    const char *url;
    const char *label;
};

// Port, query and fragment are left out: the third case keeps only the host and "/p/q". QUrl
// lowercases the host but not the path, hence "example.org/Privacy". A mailto address has no host,
// so its path alone is the label.
TEST(ConsentPrivacyLink, the_label_is_the_host_followed_by_the_path_without_a_scheme)
{
    const PrivacyLabelCase cases[] = {
        { "https://corbelle.com/veltrim/privacy", "corbelle.com/veltrim/privacy" },
        { "https://corbelle.com", "corbelle.com" },
        { "https://corbelle.com:8443/p/q?x=1#top", "corbelle.com/p/q" },
        { "http://Example.ORG/Privacy", "example.org/Privacy" },
        { "mailto:privacy@corbelle.com", "privacy@corbelle.com" },
    };
    for (const PrivacyLabelCase &c : cases)
        EXPECT_EQ(ConsentView::privacyLinkLabel(QUrl(QString::fromUtf8(c.url))),
            QString::fromUtf8(c.label))
            << c.url;
}

TEST_F(ConsentAndWelcome, the_privacy_link_shows_the_page_without_its_scheme_and_opens_it)
{
    // Must exist before the click, since it collects the URLs that are opened from then on.
    test::OpenedURLs opened;
    ConsentView consent(&environment, [] {});
    auto *link = consent.findChild<LinkButton *>(QStringLiteral("consent-privacy-link"));
    ASSERT_NE(link, nullptr);
    const QUrl privacy = ProductConfig::current().urls.privacy;
    EXPECT_EQ(link->text(), privacy.host() + QStringLiteral("/veltrim/privacy"));
    EXPECT_FALSE(link->text().contains(QStringLiteral("://")));

    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_EQ(opened.urls, QList<QUrl> { privacy });
    // Following the link is not agreeing: it sends no event and leaves the consent flag unset.
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_FALSE(bundle.consentStored());
}

TEST_F(ConsentAndWelcome, continue_stores_the_flag_sends_consent_given_then_hands_over)
{
    QStringList order;
    // The callback notes the state at the very moment it is called. If the flag were stored or the
    // event sent only afterwards, the list would start with "missing" or lack "consent_given".
    ConsentView consent(&environment, [&] {
        order.append(bundle.consentStored() ? QStringLiteral("stored") : QStringLiteral("missing"));
        order.append(recorded.names());
        order.append(QStringLiteral("onContinue"));
    });
    QTest::mouseClick(
        consent.findChild<QPushButton *>(QStringLiteral("consent-continue")), Qt::LeftButton);

    EXPECT_EQ(order,
        (QStringList { QStringLiteral("stored"), QStringLiteral("consent_given"),
            QStringLiteral("onContinue") }));
    // Exactly one event, with no data attached.
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_TRUE(recorded.events().first().data.isEmpty());
    EXPECT_EQ(bundle.store->string(
                  ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented")),
        std::nullopt)
        << "the flag is a Boolean, not a text";
}

TEST_F(ConsentAndWelcome, the_welcome_screen_names_the_product_and_its_button_opens_the_diagnosis)
{
    WelcomeView welcome(&environment);
    ScreenScaffold *scaffold = welcome.scaffold();
    EXPECT_EQ(scaffold->titleLabel()->text(), QStringLiteral("Veltrim for Java"));
    EXPECT_EQ(scaffold->explainerLabel()->markdown(),
        QStringLiteral("Diagnose and fix common Mac setup errors."));
    // Neither label carries an object name, so they can't be found by name and are reached through
    // the scaffold.
    EXPECT_TRUE(scaffold->titleLabel()->objectName().isEmpty());
    EXPECT_TRUE(scaffold->explainerLabel()->objectName().isEmpty());

    auto *button = welcome.findChild<QPushButton *>(QStringLiteral("welcome-diagnose-button"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Diagnose Java"));

    QTest::mouseClick(button, Qt::LeftButton);
    // The button pushes one diagnosis screen and leaves the goal unset, which sets it apart from
    // choosing a goal below.
    EXPECT_EQ(environment.navigation()->path(), QList<Screen> { Screen::Diagnose {} });
    EXPECT_EQ(environment.navigation()->selectedGoal(), std::nullopt);
    EXPECT_TRUE(recorded.events().isEmpty());
}

TEST_F(ConsentAndWelcome, return_does_not_press_the_welcome_button)
{
    WelcomeView welcome(&environment);
    welcome.show();
    QApplication::setActiveWindow(&welcome);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&welcome));
    // The key is sent to the window and then to the button itself, so the test fails both if the
    // window passes Return to a default button and if the button reacts to it directly.
    QTest::keyClick(&welcome, Qt::Key_Return);
    QTest::keyClick(welcome.diagnoseButton(), Qt::Key_Return);
    EXPECT_TRUE(environment.navigation()->path().isEmpty());
}

TEST_F(ConsentAndWelcome, choosing_a_goal_records_it_and_opens_the_diagnosis)
{
    WelcomeView welcome(&environment);
    // Calls the handler directly instead of going through a control. It must do both things:
    // remember the goal and push the same screen the button opens.
    welcome.goalChosen(QStringLiteral("learn_java"));
    EXPECT_EQ(environment.navigation()->selectedGoal(), QStringLiteral("learn_java"));
    EXPECT_EQ(environment.navigation()->path(), QList<Screen> { Screen::Diagnose {} });
}

} // namespace
} // namespace qora
