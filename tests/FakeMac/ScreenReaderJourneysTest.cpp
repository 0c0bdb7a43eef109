// The main roads walked as a screen-reader user walks them, on the simulated Mac: everything is
// found by its role and name and operated through its accessibility action, and at every step
// the walk checks what assistive technology is told (each new screen and sheet announced, each
// change of status told), that exactly one thing has the focus and that every stop has a name.

#include "tests/FakeMac/Journey.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Views/Audit/FinalAuditReport.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gmock/gmock.h>

#include <optional>

namespace qora::fakemac {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using AT = test::AssistiveTechnology;

class ScreenReaderJourney : public ConsentedJourney {
protected:
    void SetUp() override
    {
        ConsentedJourney::SetUp();
        if (!IsSkipped())
            reader.emplace();
    }

    void TearDown() override
    {
        Journey::TearDown();
        reader.reset();
    }

    /// What the user faces is the key window: a sheet while one is open, else the window again
    /// once its sheet has gone (offscreen, nothing else makes it key).
    QWidget *faced()
    {
        QWidget *front = surface();
        if (front && QApplication::activeWindow() != front->window()) {
            front->window()->activateWindow();
            QApplication::setActiveWindow(front->window());
        }
        return front;
    }

    /// Waits until the screen or sheet titled `title` has been announced and holds the focus,
    /// alone; then checks that every stop on it has a name, and saves the step's screenshot.
    [[nodiscard]] bool announced(const QString &title, const QString &shotName)
    {
        const QString heading = AT::describe(QAccessible::Heading, title);
        const bool heard = test::waitUntil(
            [&] {
                QWidget *front = faced();
                return front && reader->announcedHeadings(m_step).contains(title)
                    && AT::focused(front) == QStringList { heading };
            },
            patience);
        if (!heard) {
            ADD_FAILURE() << "“" << title.toStdString() << "” was not announced with the focus; "
                          << "heard: " << reader->focusTrail(m_step).join(u'|').toStdString()
                          << "; focused now: " << AT::focused(surface()).join(u'|').toStdString();
            return false;
        }
        const QStringList unnamed = AT::unnamedStops(surface());
        EXPECT_TRUE(unnamed.isEmpty())
            << title.toStdString() << ": " << unnamed.join(u'|').toStdString();
        shot(shotName);
        m_step = reader->mark();
        return true;
    }

    /// Waits until the status texts have told `status`.
    [[nodiscard]] bool told(const QString &status)
    {
        if (test::waitUntil([&] { return reader->toldStatuses().contains(status); }, patience))
            return true;
        ADD_FAILURE() << "never told “" << status.toStdString()
                      << "”; told: " << reader->toldStatuses().join(u'|').toStdString();
        return false;
    }

    /// Finds the control by role and name on what the user faces and does its action, as
    /// VoiceOver does: the control has the keyboard focus as it is pressed.
    [[nodiscard]] bool act(QAccessible::Role role, const QString &name,
        const QString &action = QAccessibleActionInterface::pressAction())
    {
        QAccessibleInterface *node = nullptr;
        const bool found = test::waitUntil(
            [&] {
                node = surface() ? AT::find(surface(), role, name) : nullptr;
                return node && !node->state().disabled;
            },
            patience);
        if (!found) {
            ADD_FAILURE() << "no " << AT::describe(role, name).toStdString() << " to act on";
            return false;
        }
        return AT::focusAndAct(node, action);
    }

    /// The name the open sheet carries for assistive technology.
    QString sheetName() const
    {
        RemediationProgressView *open = sheet();
        return open ? QAccessible::queryAccessibleInterface(open)->text(QAccessible::Name)
                    : QString();
    }

    std::optional<AT> reader;
    qsizetype m_step = 0; // where the events of the step on show begin
};

TEST_F(ScreenReaderJourney, sets_java_home_through_the_diff_sheet_by_its_actions_alone)
{
    start(QStringLiteral("12-screen-reader-java-home-diff-sheet"));
    installJDK(JDKBundle::temurin21());
    launch();
    ASSERT_TRUE(announced(QStringLiteral("Veltrim for Java"), QStringLiteral("welcome")));
    ASSERT_TRUE(startedUp());

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Diagnose Java")));
    ASSERT_TRUE(announced(QStringLiteral("JAVA_HOME isn't set"), QStringLiteral("verdict")));
    ASSERT_TRUE(told(QStringLiteral("JAVA_HOME isn't set")));

    ASSERT_TRUE(
        act(QAccessible::Button, QStringLiteral("Set JAVA_HOME in ~/.zprofile (recommended)")));
    ASSERT_TRUE(
        announced(QStringLiteral("Set JAVA_HOME in ~/.zprofile"), QStringLiteral("diff-sheet")));
    EXPECT_EQ(sheetName(), QStringLiteral("Set JAVA_HOME in ~/.zprofile"));
    // The two views of the change are a pair of radio buttons.
    ASSERT_TRUE(act(QAccessible::RadioButton, QStringLiteral("Show full file"),
        QAccessibleActionInterface::toggleAction()));
    ASSERT_TRUE(test::waitUntil([&] {
        QAccessibleInterface *full
            = AT::find(surface(), QAccessible::RadioButton, QStringLiteral("Show full file"));
        return full && full->state().checked;
    }));
    EXPECT_NE(
        AT::find(surface(), QAccessible::List, QStringLiteral("Change to ~/.zprofile")), nullptr);
    shot(QStringLiteral("full-file"));

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Apply")));
    ASSERT_TRUE(told(QStringLiteral("JAVA_HOME set in ~/.zprofile.")));
    EXPECT_EQ(AT::focused(faced()).size(), 1) << AT::focused(faced()).join(u'|').toStdString();
    shot(QStringLiteral("applied"));
    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Continue to verify")));

    ASSERT_TRUE(told(QStringLiteral("Verifying…")));
    ASSERT_TRUE(announced(QStringLiteral("Java configured"), QStringLiteral("java-configured")));
    ASSERT_TRUE(told(QStringLiteral("Java configured")));
    const QByteArray profile = readFile(home(QStringLiteral(".zprofile"))).value_or(QByteArray());
    EXPECT_THAT(profile.toStdString(), HasSubstr("export JAVA_HOME=$(/usr/libexec/java_home)"));
    expectNoChildLeft();
}

class ScreenReaderHomebrewJourney : public ScreenReaderJourney {
protected:
    void SetUp() override
    {
        ScreenReaderJourney::SetUp();
        if (IsSkipped())
            return;
        installHomebrew();
        installCommandLineTools();
        publishCask(QStringLiteral("temurin@25"), JDKBundle::temurin25());
    }
};

TEST_F(ScreenReaderHomebrewJourney, cancels_a_streamed_install_and_comes_back_to_the_install_button)
{
    start(QStringLiteral("13-screen-reader-cancel-an-install"));
    setBrewInstall(BrewInstall::keepsRunning);
    launch();
    ASSERT_TRUE(announced(QStringLiteral("Veltrim for Java"), QStringLiteral("welcome")));
    ASSERT_TRUE(startedUp());
    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Diagnose Java")));
    ASSERT_TRUE(announced(QStringLiteral("Java is not installed"), QStringLiteral("verdict")));
    // The version rows are one choice of three.
    QAccessibleInterface *recommended
        = AT::find(surface(), QAccessible::RadioButton, QStringLiteral("Java 25 (recommended)"));
    ASSERT_NE(recommended, nullptr);
    EXPECT_TRUE(recommended->state().checked);

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Install Java 25")));
    ASSERT_TRUE(
        announced(QStringLiteral("Installing Temurin via Homebrew"), QStringLiteral("installing")));
    EXPECT_EQ(sheetName(), QStringLiteral("Installing Temurin via Homebrew"));
    ASSERT_TRUE(told(QStringLiteral("Running…")));
    ASSERT_TRUE(logShows(QStringLiteral("==> Downloading the temurin@25 package")));
    EXPECT_NE(AT::find(surface(), QAccessible::List, QStringLiteral("Log")), nullptr);

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Cancel")));
    ASSERT_TRUE(told(QStringLiteral("Canceling…")));
    ASSERT_TRUE(told(QStringLiteral("Canceled.")));
    ASSERT_TRUE(test::waitUntil([this] { return sheet() == nullptr; }, patience));
    // Back on the verdict, the focus is where the sheet was opened from.
    const QString installButton
        = AT::describe(QAccessible::Button, QStringLiteral("Install Java 25"));
    ASSERT_TRUE(test::waitUntil(
        [&] { return AT::focused(faced()) == QStringList { installButton }; }, patience))
        << AT::focused(faced()).join(u'|').toStdString();
    EXPECT_TRUE(reader->focusTrail(m_step).endsWith(installButton));
    shot(QStringLiteral("back-on-the-install-button"));
    expectNoChildLeft();
}

TEST_F(ScreenReaderHomebrewJourney, walks_the_audit_to_the_report_and_submits_a_score_with_a_reason)
{
    start(QStringLiteral("14-screen-reader-report-and-score"));
    installJDK(JDKBundle::temurin21());
    writeFile(home(QStringLiteral(".zprofile")), "export JAVA_HOME=$(/usr/libexec/java_home)\n");
    publishAppCask(QStringLiteral("warp"), QStringLiteral("Warp.app"));
    launch();
    // The smallest window the application allows.
    root->resize(QORARootView::minimumWidth, QORARootView::minimumHeight);
    ASSERT_TRUE(announced(QStringLiteral("Veltrim for Java"), QStringLiteral("welcome")));
    ASSERT_TRUE(startedUp());
    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Diagnose Java")));
    ASSERT_TRUE(announced(QStringLiteral("Java is set up correctly"), QStringLiteral("all-set")));

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Continue to system audit")));
    ASSERT_TRUE(announced(
        QStringLiteral("Try Warp — the AI-assisted terminal"), QStringLiteral("try-warp")));
    ASSERT_TRUE(auditProfiled());
    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Maybe later")));
    ASSERT_TRUE(announced(QStringLiteral("Your Mac at a glance"), QStringLiteral("report")));

    auto *card = qobject_cast<NPSFeedbackCard *>(find(QStringLiteral("nps-card")));
    ASSERT_NE(card, nullptr);
    card->submitPause = 100ms;
    EXPECT_NE(
        AT::find(surface(), QAccessible::Heading, QStringLiteral("How are we doing?")), nullptr);
    ASSERT_TRUE(act(QAccessible::RadioButton, QStringLiteral("9")));
    // The reason box opens, named by its caption, and takes the reason as text.
    const QString caption = QStringLiteral("What's the main reason for your score? (optional)");
    QAccessibleInterface *reason = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        reason = AT::find(surface(), QAccessible::EditableText, caption);
        return reason != nullptr;
    }));
    ASSERT_NE(reason->editableTextInterface(), nullptr);
    const QString why = QStringLiteral("It found my Java in a minute.");
    reason->editableTextInterface()->insertText(0, why);
    EXPECT_EQ(card->reasonText(), why);
    // With the reason box open in the smallest window, nothing is cut.
    auto *report = qobject_cast<FinalAuditReport *>(find(QStringLiteral("qora::FinalAuditReport")));
    ASSERT_NE(report, nullptr);
    QScrollArea *scroll = nullptr;
    for (QWidget *up = card->parentWidget(); up && !scroll; up = up->parentWidget())
        scroll = qobject_cast<QScrollArea *>(up);
    ASSERT_NE(scroll, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();
    for (QWidget *widget : { static_cast<QWidget *>(card->submitButton()),
             static_cast<QWidget *>(report->doneButton()) }) {
        const QRect area(widget->mapTo(scroll->viewport(), QPoint(0, 0)), widget->size());
        EXPECT_TRUE(scroll->viewport()->rect().contains(area)) << widget->metaObject()->className();
    }
    shot(QStringLiteral("score-9-with-a-reason-at-720x700"));

    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Submit feedback")));
    // While it is sent the button keeps its name.
    EXPECT_NE(AT::find(surface(), QAccessible::Button, QStringLiteral("Submit feedback")), nullptr);
    ASSERT_TRUE(test::waitUntil([this] { return !find(QStringLiteral("nps-card")); }, patience));
    EXPECT_TRUE(LiveKeyValueStore().boolean(
        ProductConfig::current().userDefaultsPrefix + QStringLiteral(".nps_submitted")));
    shot(QStringLiteral("submitted"));
    ASSERT_TRUE(act(QAccessible::Button, QStringLiteral("Done — back to home")));
    ASSERT_TRUE(announced(QStringLiteral("Veltrim for Java"), QStringLiteral("back-home")));

    const QList<ReceivedEvent> events = deliveredEvents();
    const ReceivedEvent *submitted = firstEvent(events, QStringLiteral("nps_submitted"));
    ASSERT_NE(submitted, nullptr);
    EXPECT_EQ(submitted->data.value(QStringLiteral("score")), JSONValue(9));
    EXPECT_EQ(submitted->data.value(QStringLiteral("reason")), JSONValue(why));
    expectNoChildLeft();
}

} // namespace
} // namespace qora::fakemac
