/*
 * Covers the two screens that come after a remediation: VerifyScaffold runs the Java check in the
 * background, and VerifyResultView shows what came of it. The first tests give the result view
 * ready-made results and read its status, texts, buttons and callbacks. The later ones run the
 * scaffold against a fake process runner and check the event it records and the result it hands
 * over. A check that ends while its screen is hidden or gone must reach nobody; HeldVerifier stops
 * the shells at a gate to test that, and the gate has to be opened before the background work can
 * settle.
 */
#include "QORAEngine/Views/Diagnose/VerifyResultView.h"
#include "QORAEngine/Views/Diagnose/VerifyScaffold.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Services/Adoptium/InstallerEvents.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace qora {
namespace {

using Status = VerifyResultView::Status;

// Several lines long, so the tests can check that the result view shows the output whole, line
// breaks included.
const QString temurin25
    = QStringLiteral("openjdk version \"25\" 2025-09-16 LTS\n"
                     "OpenJDK Runtime Environment Temurin-25+36 (build 25+36-LTS)\n"
                     "OpenJDK 64-Bit Server VM Temurin-25+36 (build 25+36-LTS, "
                     "mixed mode, sharing)");
// The telemetry excerpt expected for this output is its first line alone, while the result view
// shows both lines.
const QString java8 = QStringLiteral("java version \"1.8.0_392\"\n"
                                     "Java(TM) SE Runtime Environment (build 1.8.0_392-b08)");
// Doesn't contain the word "version", so it would fail the check even with exit code 0. It is a
// single line, and the excerpt expected for it is the whole text.
const QString noJava
    = QStringLiteral("The operation couldn’t be completed. Unable to locate a Java "
                     "Runtime.");
const QString temurinHome
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-25.jdk/Contents/Home");
const QString legacyHome = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk1.8.0_392.jdk/"
                                          "Contents/Home");

// The major matters as much as the kind of fix: the status rule compares it with the major that
// the shell reports.
const Remediation pkg25 = Remediation::InstallViaPKG { 25 };
// Has to stay below temurinHome, which it reads while the constants of this file are being
// initialised; keepLegacy depends on legacyHome in the same way.
const Remediation zprofile
    = Remediation::WriteJavaHomeToZprofile { QUrl::fromLocalFile(temurinHome) };
const Remediation keepLegacy
    = Remediation::KeepCurrentLegacyJava { QUrl::fromLocalFile(legacyHome) };

/// The value shown in an output block (its second label; the first is the caption).
QString blockValue(const QWidget *block)
{
    // A block with any other number of labels gives a marker text instead of an index out of
    // range, so the comparison in the test fails with something readable. The block itself must
    // not be null.
    const QList<QLabel *> labels = block->findChildren<QLabel *>();
    return labels.size() == 2 ? labels[1]->text() : QStringLiteral("<no block>");
}

QString blockCaption(const QWidget *block)
{
    // Relies on the same order of labels as blockValue(): caption first, value second.
    const QList<QLabel *> labels = block->findChildren<QLabel *>();
    return labels.size() == 2 ? labels[0]->text() : QStringLiteral("<no block>");
}

class VerifyScreens : public test::ScreenTest {
protected:
    // Keeps the screen's own type, so a test can call its methods without a cast.
    template <class Screen> Screen *show(Screen *screen) { return showInWindow(screen); }

    // The view takes continue, back and set JAVA_HOME in this order. The three callbacks have the
    // same shape, so swapping two of them would compile and show up just in the counters.
    VerifyResultView *showResult(const Remediation &remediation, const Verifier::Result &result)
    {
        return show(new VerifyResultView(
            remediation, result, [this] { ++continued; }, [this] { ++wentBack; },
            [this] { ++setJavaHome; }));
    }

    // These count calls since the test began. A second showResult() in the same test adds to them.
    int continued = 0;
    int wentBack = 0;
    int setJavaHome = 0;
};

struct StatusCase {
    const char *name;
    Remediation remediation;
    Verifier::Result result;
    Status status;
    QString title;
    // Says which identifier the version block carries. It is not the same as Status::passed: an
    // install that still needs JAVA_HOME counts as passing here.
    bool passing;
    // A missing value is shown as "(unset)", an empty one as an empty text, so the reader can tell
    // the two apart.
    QString javaHomeShown;
};

TEST_F(VerifyScreens, the_status_rule_decides_title_explainer_and_blocks)
{
    const QString passedExplainer
        = QStringLiteral("Here's the actual output from a fresh `'java -version'`.");
    const QString needsExplainer = QStringLiteral(
        "Java is installed, but your shell doesn't know where to find it yet. One more step.");
    const QString failedExplainer = QStringLiteral(
        "The remediation completed but Java still isn't running correctly. Read the article.");
    // Exit code 0 and the word "version" in any case are needed to get past failed. After that the
    // remediation decides. A JAVA_HOME fix fails without a value. An install needs JAVA_HOME when
    // the value is missing or empty, or when the shell runs another major: 1.8.0_392 is Java 8,
    // not the 25 just installed, and "temurin@21" doesn't match a shell running 25.
    const StatusCase cases[] = {
        { "install_with_java_home_unset", pkg25, { temurin25, 0, std::nullopt },
            Status::needsJavaHome, QStringLiteral("Java installed"), true,
            QStringLiteral("(unset)") },
        { "install_with_an_empty_java_home", pkg25, { temurin25, 0, QString() },
            Status::needsJavaHome, QStringLiteral("Java installed"), true, QString() },
        { "install_with_java_home", pkg25, { temurin25, 0, temurinHome }, Status::passed,
            QStringLiteral("Java installed"), true, temurinHome },
        { "java_home_fix_without_a_value_fails", zprofile, { temurin25, 0, std::nullopt },
            Status::failed, QStringLiteral("Java configuration incomplete"), false,
            QStringLiteral("(unset)") },
        { "java_home_fix_with_a_value", zprofile, { temurin25, 0, temurinHome }, Status::passed,
            QStringLiteral("Java configured"), true, temurinHome },
        { "kept_legacy_java", keepLegacy, { java8, 0, legacyHome }, Status::passed,
            QStringLiteral("Java configured"), true, legacyHome },
        { "upper_case_VERSION_counts", pkg25,
            { QStringLiteral("OPENJDK VERSION 25"), 0, temurinHome }, Status::passed,
            QStringLiteral("Java installed"), true, temurinHome },
        { "exit_zero_without_the_word_version", pkg25,
            { QStringLiteral("java: ok"), 0, temurinHome }, Status::failed,
            QStringLiteral("Java install incomplete"), false, temurinHome },
        { "a_version_with_a_failing_exit_code", pkg25, { temurin25, 1, temurinHome },
            Status::failed, QStringLiteral("Java install incomplete"), false, temurinHome },
        { "the_system_stub", pkg25, { noJava, 1, std::nullopt }, Status::failed,
            QStringLiteral("Java install incomplete"), false, QStringLiteral("(unset)") },
        // A login profile that still points JAVA_HOME at the old Java: the new one is not in use.
        { "install_of_25_while_the_shell_runs_java_8", pkg25, { java8, 0, legacyHome },
            Status::needsJavaHome, QStringLiteral("Java installed"), true, legacyHome },
        { "cask_install_of_21_while_the_shell_runs_25",
            Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") },
            { temurin25, 0, temurinHome }, Status::needsJavaHome, QStringLiteral("Java installed"),
            true, temurinHome },
    };
    for (const StatusCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The rule is tested once as a plain function and then again through the view, so a
        // failure shows whether the rule or its use in the view is wrong.
        EXPECT_EQ(VerifyResultView::status(c.remediation, c.result), c.status);

        VerifyResultView *view = showResult(c.remediation, c.result);
        EXPECT_EQ(view->status(), c.status);
        EXPECT_EQ(view->scaffold()->titleLabel()->text(), c.title);
        // The explainer follows from the status alone, unlike the title, which also depends on the
        // kind of remediation and therefore has its own column in the table.
        const QString explainer = c.status == Status::passed ? passedExplainer
            : c.status == Status::needsJavaHome              ? needsExplainer
                                                             : failedExplainer;
        EXPECT_EQ(view->scaffold()->explainerLabel()->markdown(), explainer);
        // The diagnosis panel names these two labels; this screen must leave them unnamed, so that
        // a search for those names can't land here.
        EXPECT_TRUE(view->scaffold()->titleLabel()->objectName().isEmpty());
        EXPECT_TRUE(view->scaffold()->explainerLabel()->objectName().isEmpty());

        const QString shownId = c.passing ? QStringLiteral("verify-result-pass")
                                          : QStringLiteral("verify-result-fail");
        const QString otherId = c.passing ? QStringLiteral("verify-result-fail")
                                          : QStringLiteral("verify-result-pass");
        const QWidget *versionBlock = view->findChild<QWidget *>(shownId);
        ASSERT_NE(versionBlock, nullptr);
        // The two identifiers exclude each other, so finding the right one isn't enough.
        EXPECT_EQ(view->findChild<QWidget *>(otherId), nullptr);
        EXPECT_EQ(blockCaption(versionBlock), QStringLiteral("java -version"));
        EXPECT_EQ(blockValue(versionBlock), c.result.javaVersionOutput);

        // Direct children only: the labels inside the blocks are widgets too, and a deep search
        // would put them between the version block and the JAVA_HOME block that is read as the
        // second entry.
        const QList<QWidget *> blocks = versionBlock->parentWidget()->findChildren<QWidget *>(
            QString(), Qt::FindDirectChildrenOnly);
        ASSERT_GE(blocks.size(), 2);
        EXPECT_EQ(blockCaption(blocks[1]), QStringLiteral("JAVA_HOME"));
        EXPECT_EQ(blockValue(blocks[1]), c.javaHomeShown);
        // The warning belongs to keeping the old Java and to a passing check; the other cases,
        // including an install that finds Java 8 in the shell, must not show it.
        EXPECT_EQ(view->findChild<QWidget *>(QStringLiteral("verify-legacy-warning")) != nullptr,
            c.remediation == keepLegacy && c.passing);
    }
}

TEST_F(VerifyScreens, an_empty_output_shows_no_output_and_the_explainer_renders_the_command_as_code)
{
    // No output, no JAVA_HOME and a negative exit code together. The block is still there under
    // the failing identifier, with a placeholder as its value.
    VerifyResultView *view = showResult(pkg25, { QString(), -1, std::nullopt });
    EXPECT_EQ(blockValue(view->findChild<QWidget *>(QStringLiteral("verify-result-fail"))),
        QStringLiteral("(no output)"));
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-failed"));

    view = showResult(pkg25, { temurin25, 0, temurinHome });
    // The quotes are part of the code run because they stand inside the backquotes of the markdown
    // source.
    EXPECT_EQ(test::shownRuns(view->scaffold()->explainerLabel()),
        (QList<test::TextRun> {
            { .text = QStringLiteral("Here's the actual output from a fresh ") },
            { .text = QStringLiteral("'java -version'"), .code = true },
            { .text = QStringLiteral(".") } }));
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-passed"));
}

TEST_F(VerifyScreens, the_version_output_is_shown_without_the_line_ends_it_finishes_with)
{
    const QString twoLines = QStringLiteral("openjdk version \"25\" 2025-09-16 LTS\n"
                                            "OpenJDK Runtime Environment Temurin-25+36");
    // Carriage returns and line feeds are taken off the end in any mix, and nothing else is.
    // Blanks before the last line feed stay, as do line ends inside the text. If nothing remains,
    // as with "\r\n\n", the placeholder takes over.
    const struct {
        const char *name;
        QString output;
        QString shown;
    } cases[] = {
        { "no_line_end", twoLines, twoLines },
        { "one_line_feed", twoLines + u'\n', twoLines },
        { "crlf", QStringLiteral("openjdk version \"25\"\r\nOpenJDK Runtime\r\n"),
            QStringLiteral("openjdk version \"25\"\r\nOpenJDK Runtime") },
        { "several_mixed", twoLines + QStringLiteral("\n\r\n\n"), twoLines },
        { "inner_blank_line_kept", QStringLiteral("openjdk version \"25\"\n\nOpenJDK Runtime\n"),
            QStringLiteral("openjdk version \"25\"\n\nOpenJDK Runtime") },
        { "blanks_before_the_line_feed_kept", QStringLiteral("openjdk version \"25\"  \n"),
            QStringLiteral("openjdk version \"25\"  ") },
        { "only_line_feeds", QStringLiteral("\r\n\n"), QStringLiteral("(no output)") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(VerifyResultView::shownVersionOutput(c.output), c.shown);
        VerifyResultView *view = showResult(pkg25, { c.output, 0, temurinHome });
        // Either identifier may apply: the case made of line ends alone lacks the word "version"
        // and fails, while the others pass.
        const QWidget *block = view->findChild<QWidget *>(QStringLiteral("verify-result-pass"))
            ? view->findChild<QWidget *>(QStringLiteral("verify-result-pass"))
            : view->findChild<QWidget *>(QStringLiteral("verify-result-fail"));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(blockValue(block), c.shown);
        // What the check decides on is the output as the shell printed it.
        EXPECT_EQ(view->status(), c.output.contains(u"version") ? Status::passed : Status::failed);
    }

    // The box ends with the last line of text, not with an empty one.
    const auto valueHeight = [this](const QString &output) {
        VerifyResultView *view = showResult(pkg25, { output, 0, temurinHome });
        const QList<QLabel *> labels
            = view->findChild<QWidget *>(QStringLiteral("verify-result-pass"))
                  ->findChildren<QLabel *>();
        return labels.size() == 2 ? labels[1]->height() : -1;
    };
    const int withoutLineEnd = valueHeight(twoLines);
    EXPECT_GT(withoutLineEnd, 0);
    // One more line feed must not add a line to the box, so the height has to be the same to the
    // pixel.
    EXPECT_EQ(valueHeight(twoLines + QStringLiteral("\n")), withoutLineEnd);
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-output-line-feed"));
}

TEST_F(VerifyScreens, the_legacy_warning_names_the_parsed_major_or_this_old_version)
{
    // Both outputs contain "version" and come with exit code 0, so both pass. They differ in the
    // number: 1.8.0_392 gives Java 8, while "unknown" has nothing to parse and the sentence falls
    // back to a general wording.
    const std::pair<QString, QString> cases[] = {
        { java8,
            QStringLiteral("JAVA_HOME is now set, but Java 8 cannot run software that requires a "
                           "newer Java.") },
        { QStringLiteral("java version unknown"),
            QStringLiteral("JAVA_HOME is now set, but Java this old version cannot run software "
                           "that requires a newer Java.") },
    };
    for (const auto &[output, warning] : cases) {
        SCOPED_TRACE(output.toStdString());
        VerifyResultView *view = showResult(keepLegacy, { output, 0, legacyHome });
        const QWidget *note = view->findChild<QWidget *>(QStringLiteral("verify-legacy-warning"));
        ASSERT_NE(note, nullptr);
        ASSERT_NE(note->findChild<QLabel *>(), nullptr);
        EXPECT_EQ(note->findChild<QLabel *>()->text(), warning);
        EXPECT_EQ(view->status(), Status::passed);
        // One screenshot is enough, taken for the output with a real version.
        if (output == java8)
            test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-legacy-warning"));
    }
}

TEST_F(VerifyScreens, passed_offers_only_continue_which_return_also_presses)
{
    VerifyResultView *view = showResult(pkg25, { temurin25, 0, temurinHome });
    // The full list of visible buttons is compared, so an offer to set JAVA_HOME would fail here.
    EXPECT_EQ(test::visibleButtonTexts(view->scaffold()->content()),
        QStringList { QStringLiteral("Continue to system audit") });
    QPushButton *next = view->findChild<QPushButton *>(QStringLiteral("continue-to-audit"));
    ASSERT_NE(next, nullptr);
    // The key goes to the window, not to the button, so this tests that continue is the window's
    // default action. The click below then makes the count 2.
    QTest::keyClick(host.get(), Qt::Key_Return);
    EXPECT_EQ(continued, 1);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(continued, 2);
    EXPECT_EQ(wentBack + setJavaHome, 0);
    EXPECT_TRUE(recorded.events().isEmpty());
}

TEST_F(VerifyScreens, needs_java_home_offers_the_follow_up_each_time_it_is_shown)
{
    // A good install with no JAVA_HOME value is the plainest way into this status.
    VerifyResultView *view = showResult(pkg25, { temurin25, 0, std::nullopt });
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-needs-java-home"));
    EXPECT_EQ(test::visibleButtonTexts(view->scaffold()->content()),
        (QStringList { QStringLiteral("Set JAVA_HOME (recommended)"),
            QStringLiteral("Continue to system audit") }));
    ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("verify_offered_followup") });
    // The identifier names the fix that led here, built from its kind and its major: "pkg" and 25.
    EXPECT_EQ(recorded.events().first().data,
        (JSONObject { { QStringLiteral("first_remediation_id"), QStringLiteral("pkg:25") } }));
    // The step's own heading, under the screen's.
    EXPECT_NE(test::AssistiveTechnology::find(host.get(), QAccessible::Heading,
                  QStringLiteral("Now point JAVA_HOME at the new Java")),
        nullptr);

    // A push over the screen and the back control: offered again.
    host->hide();
    host->show();
    EXPECT_EQ(recorded.names().count(QStringLiteral("verify_offered_followup")), 2);

    // The window was hidden and shown again just before, so the test waits until it is active
    // before it sends a key.
    QApplication::setActiveWindow(host.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    QTest::keyClick(host.get(), Qt::Key_Return); // the default action is Set JAVA_HOME
    EXPECT_EQ(setJavaHome, 1);
    QTest::mouseClick(
        view->findChild<QPushButton *>(QStringLiteral("continue-to-audit")), Qt::LeftButton);
    // The follow-up is a recommendation: continue stays available and works without it, and also
    // after it was pressed.
    EXPECT_EQ(continued, 1);
}

TEST_F(VerifyScreens, while_its_owner_is_busy_set_java_home_cannot_be_pressed)
{
    VerifyResultView *view = showResult(pkg25, { temurin25, 0, std::nullopt });
    // The button exists in this status; the view gives null for it on a failed result.
    QPushButton *button = view->setJavaHomeButton();
    ASSERT_NE(button, nullptr);

    QPushButton *next = view->findChild<QPushButton *>(QStringLiteral("continue-to-audit"));
    // Busy blocks continue as well, so the user can't leave while the owner is still setting
    // JAVA_HOME.
    view->setJavaHomeBusy(true);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_TRUE(view->findChild<ProgressSpinner *>()->isVisible());
    // Tries mouse, default key and a call from code, because a button could be closed to one way
    // and still open to another. Qt ignores click() on a disabled button.
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::keyClick(host.get(), Qt::Key_Return);
    button->click();
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(setJavaHome, 0);
    EXPECT_EQ(continued, 0);
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verify-setting-java-home"));

    view->setJavaHomeBusy(false);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_TRUE(next->isEnabled());
    // The spinner is hidden rather than removed, so it can still be found here.
    EXPECT_FALSE(view->findChild<ProgressSpinner *>()->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    // Exactly one call, which also shows that none of the presses made while busy was kept for
    // later.
    EXPECT_EQ(setJavaHome, 1);
}

TEST_F(VerifyScreens, failed_opens_the_article_and_goes_back)
{
    test::OpenedURLs opened;
    // Java itself runs here, but a fix meant to set JAVA_HOME that leaves it unset has failed.
    VerifyResultView *view = showResult(zprofile, { temurin25, 0, std::nullopt });
    EXPECT_EQ(view->findChild<QPushButton *>(QStringLiteral("continue-to-audit")), nullptr);
    EXPECT_EQ(view->setJavaHomeButton(), nullptr);
    QPushButton *article
        = test::visibleButton(view->scaffold()->content(), QStringLiteral("Open the article"));
    ASSERT_NE(article, nullptr);
    QTest::mouseClick(article, Qt::LeftButton);
    EXPECT_EQ(opened.urls, QList<QUrl> { ProductConfig::current().urls.javaUnableToLocate });

    QTest::keyClick(host.get(), Qt::Key_Return); // no default action here
    EXPECT_EQ(wentBack, 0);
    // It says where it goes, apart from the window's own back control.
    EXPECT_NE(test::AssistiveTechnology::find(
                  host.get(), QAccessible::Button, QStringLiteral("Back to the diagnosis")),
        nullptr);
    // Found by the text on the button, "Back", which is shorter than the accessible name checked
    // above.
    QTest::mouseClick(
        test::visibleButton(view->scaffold()->content(), QStringLiteral("Back")), Qt::LeftButton);
    EXPECT_EQ(wentBack, 1);
    EXPECT_EQ(continued + setJavaHome, 0);
    EXPECT_TRUE(recorded.events().isEmpty());
}

// Pairs a check result with the single event the scaffold has to record for it, both name and
// data.
struct ReportCase {
    const char *name;
    Remediation remediation;
    Verifier::Result result;
    TelemetryEvents::Event expected;
};

TEST_F(VerifyScreens, the_scaffold_verifies_off_the_main_thread_then_reports_and_hands_over)
{
    // Events follow a rule of their own beside the status on screen. An install without JAVA_HOME
    // is reported as passed although the view will ask for one more step. An install after which
    // the shell still runs Java 8 is reported as failed, with exit code 0, although the view gives
    // it the same status as the one before.
    const ReportCase cases[] = {
        { "install_passes_without_java_home", pkg25, { temurin25, 0, std::nullopt },
            TelemetryEvents::verifyPassed(temurin25) },
        { "kept_legacy_passes_with_its_path", keepLegacy, { java8, 0, legacyHome },
            TelemetryEvents::verifyPassedWithLegacy(java8, QUrl::fromLocalFile(legacyHome)) },
        { "java_home_fix_fails_without_java_home", zprofile, { temurin25, 0, std::nullopt },
            { QStringLiteral("verify_failed"),
                { { QStringLiteral("exit_code"), 0 },
                    { QStringLiteral("java_version_excerpt"),
                        TelemetryEvents::javaVersionExcerpt(temurin25) } } } },
        { "the_stub_fails_with_its_exit_code", pkg25, { noJava, 1, std::nullopt },
            { QStringLiteral("verify_failed"),
                { { QStringLiteral("exit_code"), 1 },
                    { QStringLiteral("java_version_excerpt"), noJava } } } },
        { "an_install_that_still_runs_the_old_java_did_not_take", pkg25, { java8, 0, legacyHome },
            { QStringLiteral("verify_failed"),
                { { QStringLiteral("exit_code"), 0 },
                    { QStringLiteral("java_version_excerpt"),
                        QStringLiteral("java version \"1.8.0_392\"") } } } },
    };
    for (const ReportCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A new runner for each case, so that the count of calls at the end belongs to this case
        // alone. It has to be in place before the services are taken from the bundle for the
        // environment.
        bundle.processRunner = std::make_shared<test::FakeProcessRunner>();
        test::scriptVerifier(*bundle.processRunner, c.result);
        ViewEnvironment env(bundle.services(), nullptr);
        recorded.clear();
        QList<Verifier::Result> results;
        QStringList eventsAtHandOver;
        VerifyScaffold *screen
            = show(new VerifyScaffold(&env, c.remediation, [&](const Verifier::Result &result) {
                  results.append(result);
                  // Copies the names inside the callback, to show that the event is recorded
                  // before the result is handed over.
                  eventsAtHandOver = recorded.names();
              }));
        EXPECT_EQ(screen->scaffold()->titleLabel()->text(), QStringLiteral("Verifying…"));

        ASSERT_TRUE(test::waitUntil([&] { return !results.isEmpty(); }));
        EXPECT_EQ(results, QList<Verifier::Result> { c.result });
        EXPECT_EQ(eventsAtHandOver, QStringList { c.expected.name });
        ASSERT_EQ(recorded.events().size(), 1);
        EXPECT_EQ(recorded.events().first().data, c.expected.data);
        // One check takes two shell runs: one for the Java version and one for JAVA_HOME.
        EXPECT_EQ(bundle.processRunner->calls().size(), 2);
    }
}

// The verifier's shells wait for the gate, so that a test can act while the check runs.
class HeldVerifier {
public:
    explicit HeldVerifier(test::FakeProcessRunner &runner, const Verifier::Result &result)
    {
        test::scriptVerifier(runner, result);
        // This handler answers the shells once the gate opens. It captures this, so the object has
        // to outlive the last run; the tests make sure of that by letting the background work
        // settle before they end.
        runner.onRun(test::FakeProcessRunner::executable(QStringLiteral("/bin/zsh")),
            [this, result](const test::ProcessCall &call) {
                {
                    // The lock covers the counting and is released before the wait at the gate.
                    // Holding it there would block started() on the main thread and keep the
                    // second shell from being counted.
                    std::lock_guard lock(m_mutex);
                    ++m_started;
                    // Once a run has been seen on the main thread this stays false, whatever later
                    // runs do.
                    m_offMainThread = m_offMainThread && QThread::currentThread() != qApp->thread();
                }
                gate.wait();
                // The two shells are told apart by their arguments. Whatever isn't the version
                // check gets the marker followed by the JAVA_HOME value, or the marker alone when
                // there is none, and exit code 0.
                if (call.arguments == test::javaVersionCheck)
                    return ProcessResult { result.javaVersionExitCode, result.javaVersionOutput,
                        {} };
                return ProcessResult { 0,
                    QString::fromUtf16(Verifier::javaHomeMarker)
                        + result.javaHomeValue.value_or(QString()),
                    {} };
            });
    }

    int started() const
    {
        // The counter is written on background threads while a test polls it from the main thread.
        std::lock_guard lock(m_mutex);
        return m_started;
    }
    bool offMainThread() const
    {
        std::lock_guard lock(m_mutex);
        return m_offMainThread;
    }

    // Once opened it stays open: in the test that hides the screen, the second check passes it
    // without another call.
    test::Latch gate;

private:
    mutable std::mutex m_mutex;
    int m_started = 0;
    // Starts true, so it says something only after started() has shown that shells ran.
    bool m_offMainThread = true;
};

// Every background run has returned and its hand-back to the main thread has been delivered.
void settleBackgroundWork()
{
    // Can't succeed while a shell still waits at the gate, so the gate must be opened before this
    // is called.
    EXPECT_TRUE(
        test::waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }));
    // Handling a delivered event may post another one; the second pass picks that up.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST_F(VerifyScreens, a_check_that_ends_after_its_screen_was_hidden_is_dropped_and_run_again)
{
    HeldVerifier held(*bundle.processRunner, { temurin25, 0, temurinHome });
    int results = 0;
    VerifyScaffold *screen = show(
        new VerifyScaffold(&environment, pkg25, [&](const Verifier::Result &) { ++results; }));
    // Waits until both shells of the check stand at the gate, so the check is surely under way,
    // and not yet finished, when the screen is hidden.
    ASSERT_TRUE(test::waitUntil([&] { return held.started() == 2; }));
    EXPECT_TRUE(screen->findChild<ProgressSpinner *>()->isVisible());
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-verifying"));

    host->hide(); // a push over the diagnose screen
    held.gate.open();
    settleBackgroundWork();
    // The check ended normally, but neither the callback nor an event may follow while the screen
    // is hidden.
    EXPECT_EQ(results, 0);
    EXPECT_TRUE(recorded.events().isEmpty());

    host->show(); // the back control: checked afresh
    ASSERT_TRUE(test::waitUntil([&] { return results == 1; }));
    // Two shells for the dropped check and two for the new one. The first result isn't reused when
    // the screen returns.
    EXPECT_EQ(held.started(), 4);
    EXPECT_TRUE(held.offMainThread());
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("verify_passed") });
    // The dropped run is counted too, although just one result and one event came out.
    EXPECT_EQ(screen->verification()->runCount(), 2);
}

TEST_F(VerifyScreens, a_check_that_ends_after_its_screen_is_gone_calls_nobody)
{
    HeldVerifier held(*bundle.processRunner, { temurin25, 0, temurinHome });
    int results = 0;
    // The callback refers to a local counter that outlives the screen, so a late call would be
    // seen as a wrong count.
    show(new VerifyScaffold(&environment, pkg25, [&](const Verifier::Result &) { ++results; }));
    ASSERT_TRUE(test::waitUntil([&] { return held.started() == 2; }));

    // Destroys the window and the screen in it while both shells are still held. Opening the gate
    // first could let the result arrive at a living screen, and the test would prove nothing.
    host.reset();
    held.gate.open();
    settleBackgroundWork();
    EXPECT_EQ(results, 0);
    EXPECT_TRUE(recorded.events().isEmpty());
}

} // namespace
} // namespace qora
