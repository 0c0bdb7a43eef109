/*
 * Shows the diagnosis panel for one verdict at a time and checks its texts, its controls, the
 * callbacks it runs and the telemetry it records. The fixture's show() builds a new panel whose
 * callbacks write into the fixture's counters and lists; a test then acts by click, key or
 * accessibility action and reads those members back. Events collect in the recorder of the base
 * fixture, and their order matters: the chooser or score-card event goes out as the panel appears,
 * and a dismissal has to be recorded before the continue callback runs. The last tests follow the
 * score card through submitting, dismissing and leaving.
 */
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/NPSCardHost.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace qora {
namespace {

using namespace std::chrono_literals;
using Row = JavaVersionChooserView::Row;

// The location line expected for this JDK in the JAVA_HOME test is the Java locator's, so the
// source that test::jdk leaves in it matters as well as the version and path.
const JDKInfo temurin21 = test::jdk(QStringLiteral("21.0.2"),
    QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"));
const JDKInfo java8 = test::jdk(QStringLiteral("1.8.0_392"),
    QStringLiteral("/Library/Java/JavaVirtualMachines/jdk1.8.0_392.jdk/Contents/Home"));
// Must stay below temurin21: constants in one file are initialised in the order they are written,
// and this one reads the other's path.
const Remediation zprofileFix = Remediation::WriteJavaHomeToZprofile { temurin21.path };

// The expected payload of "chooser_shown". The offered default is 25 for both verdicts that have a
// chooser, and it stays 25 after the user picks another row.
JSONObject chooserShown(const QString &screen)
{
    return { { QStringLiteral("screen"), screen }, { QStringLiteral("default_offered"), 25 } };
}

// Checked, as assistive technology reads a radio button.
bool accessiblyChecked(QWidget *widget)
{
    // A widget without an accessible interface counts as not checked. So does one with another
    // role or one that isn't checkable, so a false result doesn't by itself prove that a radio
    // button is off.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible && accessible->role() == QAccessible::RadioButton
        && accessible->state().checkable && accessible->state().checked;
}

// Holds the panel under test and what its callbacks reported. The counters and lists start fresh
// with each test but not with each show(), so a test that shows several panels sees their sum.
class DiagnosisPanel : public test::ScreenTest {
protected:
    // The fix for the unset JAVA_HOME verdict is the first optional argument here, while the
    // view's constructor takes the other one, d1, before it. The call below puts them in the
    // constructor's order; mixing them up would compile, since both have the same type.
    DiagnosisDetailView *show(const Diagnosis &diagnosis,
        std::optional<Remediation> d2 = std::nullopt, std::optional<Remediation> d1 = std::nullopt)
    {
        panel = showInWindow(
            new DiagnosisDetailView(&environment, diagnosis, std::move(d1), std::move(d2),
                { .onRemediate = [this](const Remediation &r) { remediated.append(r); },
                    .onInstallChosen = [this](int major) { installs.append(major); },
                    .onKeepLegacy = [this] { ++keptLegacy; },
                    .onContinue =
                        [this] {
                            // Copies the event names at the moment of the callback, so that a test
                            // can tell an event sent before continuing from one sent after it.
                            ++continued;
                            eventsAtContinue = recorded.names();
                        } },
                DiagnosisDetailView::initialState(&environment)));
        return panel;
    }

    // Gives null when the panel has no push button of that name; click() turns that into a test
    // failure.
    QPushButton *button(const char *objectName) const
    {
        return panel->findChild<QPushButton *>(QString::fromLatin1(objectName));
    }
    void click(QAbstractButton *button)
    {
        // A failed ASSERT leaves this helper but not the test that called it. The failure is
        // recorded, and the test goes on without the click having happened.
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The visible controls of the verdict's column, by identifier or label.
    QStringList controls() const
    {
        // The rows of the chooser are abstract buttons too, so they are listed with the push
        // buttons and links. Buttons inside the score card are left out, which keeps the expected
        // lists to the verdict's own actions.
        QStringList shown;
        // The result follows the order of the widget tree, and the tests compare whole lists, so
        // creating the column's widgets in another order can change the outcome without a visible
        // change.
        for (QAbstractButton *control :
            panel->scaffold()->content()->findChildren<QAbstractButton *>())
            if (control->isVisibleTo(host.get())
                && !(panel->npsCard() && panel->npsCard()->isAncestorOf(control)))
                shown.append(
                    control->objectName().isEmpty() ? control->text() : control->objectName());
        return shown;
    }

    // Points at the panel of the latest show() and is null before the first. Pointers to children
    // of an earlier panel shouldn't be carried over a new show().
    DiagnosisDetailView *panel = nullptr;
    // Kept as lists rather than counts, so that a test sees which fix or major was handed over as
    // well as how often.
    QList<Remediation> remediated;
    QList<int> installs;
    int keptLegacy = 0;
    int continued = 0;
    // The names recorded when onContinue last ran; empty if it never did.
    QStringList eventsAtContinue;
};

TEST_F(DiagnosisPanel, each_verdict_shows_its_headline_explanation_and_own_actions)
{
    struct Case {
        const char *name;
        Diagnosis diagnosis;
        // Without a fix the unset JAVA_HOME verdict has no actions to offer yet, which is why that
        // verdict appears twice in the table with different controls.
        std::optional<Remediation> d2;
        QStringList controls;
        QStringList events;
        // Null means that no screenshot is taken for the case.
        const char *screenshot;
    };
    // Three patterns run through the rows. The two verdicts that offer an install send
    // "chooser_shown", the two that find a working set-up send "nps_shown", and the others send
    // nothing. Both kinds of empty list are real expectations: no controls, or no events.
    const Case cases[] = {
        { "no_jdk", Diagnosis::D1_NoJDK {}, std::nullopt,
            { QStringLiteral("diagnosis-d1-pick-java-25"),
                QStringLiteral("diagnosis-d1-pick-java-21"),
                QStringLiteral("diagnosis-d1-pick-java-17"),
                QStringLiteral("diagnosis-d1-install-chosen"),
                QStringLiteral("remediation-secondary-link") },
            { QStringLiteral("chooser_shown") }, "diagnose-panel-d1" },
        { "home_unset_with_a_fix", Diagnosis::D2_HomeUnset { temurin21 }, zprofileFix,
            { QStringLiteral("remediation-primary-button"),
                QStringLiteral("Read the JAVA_HOME article") },
            {}, "diagnose-panel-d2" },
        { "home_unset_without_a_fix", Diagnosis::D2_HomeUnset { temurin21 }, std::nullopt, {}, {},
            "diagnose-panel-d2-choosing" },
        { "legacy_only", Diagnosis::D3_LegacyOnly { java8 }, std::nullopt,
            { QStringLiteral("diagnosis-d3-pick-java-25"),
                QStringLiteral("diagnosis-d3-pick-java-21"),
                QStringLiteral("diagnosis-d3-pick-java-17"),
                QStringLiteral("diagnosis-d3-install-chosen"),
                QStringLiteral("diagnosis-d3-keep-legacy") },
            { QStringLiteral("chooser_shown") }, "diagnose-panel-d3" },
        { "modern_home_set", Diagnosis::D4_ModernHomeSet { temurin21 }, std::nullopt,
            { QStringLiteral("continue-to-audit") }, { QStringLiteral("nps_shown") },
            "diagnose-panel-d4" },
        { "no_errors_found", Diagnosis::NoErrorsFound {}, std::nullopt,
            { QStringLiteral("continue-to-audit") }, { QStringLiteral("nps_shown") }, nullptr },
        { "unknown",
            Diagnosis::Unknown { QStringLiteral("JavaVirtualMachines has a broken entry.") },
            std::nullopt, { QStringLiteral("continue-to-audit") }, {}, "diagnose-panel-unknown" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Has to come before show(), because the panel sends its event while it appears. Clearing
        // afterwards would lose the event being tested, and not clearing would add those of the
        // case before.
        recorded.clear();
        show(c.diagnosis, c.d2);
        // Headline and explanation are compared with what the diagnosis itself returns, so
        // rewording a verdict doesn't break this test, but a panel that shows another text does.
        EXPECT_EQ(panel->scaffold()->titleLabel()->text(), c.diagnosis.title());
        EXPECT_EQ(
            panel->scaffold()->titleLabel()->objectName(), QStringLiteral("diagnose-headline"));
        // This compares the markdown source, not the rendered text; the next test covers what the
        // reader sees of it.
        EXPECT_EQ(panel->scaffold()->explainerLabel()->markdown(), c.diagnosis.summary());
        EXPECT_EQ(
            panel->scaffold()->explainerLabel()->objectName(), QStringLiteral("diagnose-detail"));
        EXPECT_EQ(controls(), c.controls);
        // The card must be there for exactly these two verdicts and absent for the rest, so both
        // directions are checked by comparing two truth values.
        EXPECT_EQ(panel->npsCard() != nullptr,
            c.diagnosis.is<Diagnosis::D4_ModernHomeSet>()
                || c.diagnosis.is<Diagnosis::NoErrorsFound>());
        EXPECT_EQ(recorded.names(), c.events);
        if (c.screenshot)
            test::saveScreenshot(host.get(), QString::fromLatin1(c.screenshot));
    }
}

// What the probes read (a vendor holding a link, a version with asterisks, a path with backquotes)
// shows in the explanation exactly as read: no link, no emphasis, the path whole as code.
TEST_F(DiagnosisPanel, probed_values_with_markup_show_literally_in_the_explanation)
{
    test::OpenedURLs opened;
    const QString vendor = QStringLiteral("[Evil](https://evil.example) *Corp*");
    // The path holds runs of one and of two backquotes. A code span fenced with either length
    // would end inside the path, so the fence has to be a run of a different length for the path
    // to stay whole.
    const QString path = QStringLiteral("/opt/`jdk``21`/Contents/Home");
    const JDKInfo modern { .version = QStringLiteral("21.0.2+13_*ea*"),
        .vendor = vendor,
        .architecture = QStringLiteral("aarch64"),
        .path = QUrl::fromLocalFile(path) };
    show(Diagnosis::D2_HomeUnset { modern }, zprofileFix);
    const QLabel *explainer = panel->scaffold()->explainerLabel();
    // One plain run is expected for the whole sentence. A vendor rendered as a link or as emphasis
    // would split it into several runs, and a swallowed asterisk would change its text. In this
    // verdict the path is plain text as well, not code.
    EXPECT_EQ(test::shownRuns(explainer),
        QList<test::TextRun> { { .text = QStringLiteral("Java 21.0.2+13_*ea* (") + vendor
                + QStringLiteral(", aarch64) is installed at ") + path
                + QStringLiteral(", but JAVA_HOME isn't set in your shell. "
                                 "Many build tools (Maven, Gradle, some IDE "
                                 "plugins) depend on JAVA_HOME pointing at "
                                 "the Java installation.") } });
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d2-markup-values"));

    // Keeps the awkward vendor and path and changes just the version, which the explanation then
    // reads as Java 8: 1.8.0_402 follows the old 1.x numbering.
    JDKInfo legacy = modern;
    legacy.version = QStringLiteral("1.8.0_402");
    show(Diagnosis::D3_LegacyOnly { legacy });
    const QList<test::TextRun> runs = test::shownRuns(panel->scaffold()->explainerLabel());
    // Stops the test before runs[0] to runs[2] are read from a shorter list. The exact count is
    // checked further down, after the texts, so that a surplus run still lets the texts be
    // reported.
    ASSERT_GE(runs.size(), 3);
    EXPECT_EQ(runs[0].text, QStringLiteral("We found Java 8 on your Mac (at "));
    EXPECT_EQ(runs[1], (test::TextRun { .text = path, .code = true }));
    EXPECT_TRUE(runs[2].text.startsWith(QStringLiteral("). Most modern Java software")));
    EXPECT_EQ(runs.size(), 3);
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d3-markup-path"));
    // Showing the link-like vendor must not open anything either.
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST_F(DiagnosisPanel, choosing_17_moves_the_radio_and_checked_state_and_relabels_install)
{
    show(Diagnosis::D1_NoJDK {});
    JavaVersionChooserView *chooser = panel->chooser();
    ASSERT_NE(chooser, nullptr);
    // A row is listed when its own state and its accessible state both say chosen. A single entry
    // therefore shows that the two agree on that row; if the accessible state lagged behind, the
    // row would be missing.
    const auto chosenRows = [&] {
        QList<int> chosen;
        for (const int major : JavaVersionChooserView::majors())
            if (chooser->row(major)->isChosen() && accessiblyChecked(chooser->row(major)))
                chosen.append(major);
        return chosen;
    };
    EXPECT_EQ(chosenRows(), QList<int> { 25 });
    EXPECT_FALSE(accessiblyChecked(chooser->row(17)));
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Install Java 25"));

    // A click on the description, not only on the radio image, chooses the row.
    QLabel *description = nullptr;
    // The label is found by its text, and the ASSERT after the loop catches a row that no longer
    // shows its description.
    for (QLabel *label : chooser->row(17)->findChildren<QLabel *>())
        if (label->text() == JavaVersionChooserView::description(17))
            description = label;
    ASSERT_NE(description, nullptr);
    // The click goes to the row, whose coordinates differ from the label's, so the middle of the
    // label is mapped into the row first.
    QTest::mouseClick(chooser->row(17), Qt::LeftButton, {},
        description->mapTo(chooser->row(17), description->rect().center()));

    EXPECT_EQ(chosenRows(), QList<int> { 17 });
    // The choice is kept in the panel state, under a field separate from the legacy verdict's
    // d3ChosenMajor.
    EXPECT_EQ(panel->panelState().d1ChosenMajor, 17);
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Install Java 17"));
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d1-chose-17"));

    click(button("diagnosis-d1-install-chosen"));
    // The callback receives the major chosen by the click, not the one first offered.
    EXPECT_EQ(installs, QList<int> { 17 });
    // The event reports what was offered first, whatever was chosen since.
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(recorded.events().first().data, chooserShown(QStringLiteral("d1")));
}

TEST_F(DiagnosisPanel, the_rows_are_radio_buttons_that_the_keyboard_and_both_actions_choose)
{
    // This verdict keeps its choice in d3ChosenMajor, so the test covers the other of the two
    // choosers than the one above.
    show(Diagnosis::D3_LegacyOnly { java8 });
    JavaVersionChooserView *chooser = panel->chooser();
    Row *row21 = chooser->row(21);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row21);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::RadioButton);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Java 21"));
    EXPECT_EQ(accessible->text(QAccessible::Description), JavaVersionChooserView::description(21));
    ASSERT_NE(accessible->actionInterface(), nullptr);

    // Whichever action assistive technology uses, the row is chosen as by a click.
    const struct {
        // The first action picks 21 and the second 17. Since each case asks for a row that the
        // case before it didn't leave chosen, an action without effect shows up as a wrong major.
        QString action;
        int major;
    } actions[] = {
        { QAccessibleActionInterface::pressAction(), 21 },
        { QAccessibleActionInterface::toggleAction(), 17 },
    };
    for (const auto &a : actions) {
        SCOPED_TRACE(a.action.toStdString());
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(chooser->row(a.major));
        ASSERT_TRUE(row->actionInterface()->actionNames().contains(a.action));
        row->actionInterface()->doAction(a.action);
        EXPECT_EQ(panel->panelState().d3ChosenMajor, a.major);
        EXPECT_EQ(panel->installButton()->text(),
            QStringLiteral("Install Java ") + QString::number(a.major));
        // Goes through the rows that should be off as well as the one that should be on, so two
        // rows checked at once would fail.
        for (const int major : JavaVersionChooserView::majors())
            EXPECT_EQ(accessiblyChecked(chooser->row(major)), major == a.major) << major;
    }

    // The arrow keys move the choice between the rows, and the focus with it; space chooses.
    chooser->row(17)->setFocus(Qt::TabFocusReason);
    // Keys go to whichever widget has the focus, not to a fixed row, so the steps depend on the
    // focus moving along with the choice. The rows run 25, 21, 17 from the top: up from 17 gives
    // 21, up again gives 25, and down gives 21.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(panel->panelState().d3ChosenMajor, 21);
    EXPECT_TRUE(row21->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    EXPECT_EQ(panel->panelState().d3ChosenMajor, 25);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(panel->panelState().d3ChosenMajor, 21);
    // Sent straight to row 17 while row 21 holds the focus, so it is the space key that changes
    // the choice here and not an arrow.
    QTest::keyClick(chooser->row(17), Qt::Key_Space);
    EXPECT_EQ(panel->panelState().d3ChosenMajor, 17);
    EXPECT_EQ(panel->installButton()->text(), QStringLiteral("Install Java 17"));
    // The texts of a row are its label: they take no focus of their own.
    for (QLabel *label : row21->findChildren<QLabel *>())
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
}

TEST_F(DiagnosisPanel, a_row_rings_its_focus_only_where_the_keyboard_brought_it)
{
    show(Diagnosis::D1_NoJDK {});
    Row *row21 = panel->chooser()->row(21);
    // The picture that the two later ones are compared with. Image comparison is by pixel, so any
    // visible change in the row counts.
    const QImage unfocused = row21->grab().toImage();

    // As the focus comes when the screen before it goes away.
    row21->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(row21->hasFocus());
    const QImage handedOn = row21->grab().toImage();
    // Leaving with Tab and returning with Backtab brings the focus to the same row again, this
    // time by keyboard. The ASSERT below makes sure that it did return; otherwise the last picture
    // would show a row without focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    ASSERT_TRUE(row21->hasFocus());
    const QImage tabbed = row21->grab().toImage();

    EXPECT_EQ(handedOn, unfocused) << "no ring for a focus that no key brought";
    EXPECT_NE(tabbed, unfocused) << "a ring where the keyboard is";
}

TEST_F(DiagnosisPanel, the_chooser_texts_are_the_offered_majors)
{
    // Newest first. The arrow-key test and the expected control lists rely on this order, so
    // adding or moving a major affects them too.
    EXPECT_EQ(JavaVersionChooserView::majors(), (QList<int> { 25, 21, 17 }));
    EXPECT_EQ(JavaVersionChooserView::title(25), QStringLiteral("Java 25 (recommended)"));
    EXPECT_EQ(JavaVersionChooserView::title(21), QStringLiteral("Java 21"));
    // A major that isn't offered still gets a plain title, but its description is empty, as the
    // last line of this test checks for 11.
    EXPECT_EQ(JavaVersionChooserView::title(11), QStringLiteral("Java 11"));
    EXPECT_EQ(JavaVersionChooserView::description(25),
        QStringLiteral("Current LTS (long-term support). Recommended for most users."));
    EXPECT_EQ(JavaVersionChooserView::description(21),
        QStringLiteral(
            "Previous LTS, good until 2031. Used in some workplaces and university courses."));
    EXPECT_EQ(JavaVersionChooserView::description(17),
        QStringLiteral(
            "Older LTS, good until 2029. Used in some workplaces and university courses."));
    EXPECT_TRUE(JavaVersionChooserView::description(11).isEmpty());
}

TEST_F(DiagnosisPanel, chooser_shown_goes_out_each_time_the_column_comes_on_screen)
{
    show(Diagnosis::D3_LegacyOnly { java8 });
    host->hide(); // the audit was pushed over the diagnose screen
    host->show(); // and the back control returned
    // Two events, one from show() and one from the return, unlike the score card, which reports
    // itself once however often it is seen. The ASSERT protects the read of the second event
    // below.
    ASSERT_EQ(recorded.names(),
        (QStringList { QStringLiteral("chooser_shown"), QStringLiteral("chooser_shown") }));
    EXPECT_EQ(recorded.events()[1].data, chooserShown(QStringLiteral("d3")));
}

TEST_F(DiagnosisPanel, the_legacy_verdict_installs_the_chosen_major_or_keeps_the_current_java)
{
    show(Diagnosis::D3_LegacyOnly { java8 });
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d3"));
    click(button("diagnosis-d3-keep-legacy"));
    EXPECT_EQ(keptLegacy, 1);
    EXPECT_TRUE(installs.isEmpty());
    // Neither keeping the old Java nor, by itself, clicking the button adds an event here; the one
    // recorded came from the chooser appearing.
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("chooser_shown") });

    click(panel->chooser()->row(21));
    click(button("diagnosis-d3-install-chosen"));
    // Choosing 21 first shows that the button installs the current choice. The count of
    // kept-legacy calls stays at 1, so the two buttons don't trigger each other.
    EXPECT_EQ(installs, QList<int> { 21 });
    EXPECT_EQ(keptLegacy, 1);
}

TEST_F(DiagnosisPanel, says_where_the_verdicts_jdk_lives_above_its_actions)
{
    const struct {
        JDKSource source;
        QString text;
    } places[] = {
        { JDKSource::javaLocator,
            QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).") },
        { JDKSource::jdkFolder, QStringLiteral("Found in /Library/Java/JavaVirtualMachines.") },
        { JDKSource::sdkman, QStringLiteral("Kept by SDKMAN, in ~/.sdkman/candidates/java.") },
        { JDKSource::mise, QStringLiteral("Kept by mise, in ~/.local/share/mise/installs/java.") },
        { JDKSource::asdf, QStringLiteral("Kept by asdf, in ~/.asdf/installs/java.") },
    };
    // The same source is set on a modern and on a legacy JDK, because the three verdicts tried
    // below need one or the other. That makes fifteen panels for the five sources.
    for (const auto &place : places) {
        JDKInfo jdk = temurin21;
        jdk.source = place.source;
        JDKInfo legacy = java8;
        legacy.source = place.source;
        for (const Diagnosis &diagnosis : { Diagnosis(Diagnosis::D2_HomeUnset { jdk }),
                 Diagnosis(Diagnosis::D3_LegacyOnly { legacy }),
                 Diagnosis(Diagnosis::D4_ModernHomeSet { jdk }) }) {
            SCOPED_TRACE(diagnosis.title().toStdString() + " / " + place.text.toStdString());
            // The fix is passed for each of the three verdicts; the line looked for depends on the
            // JDK's source and not on the fix.
            show(diagnosis, zprofileFix);
            auto *line = panel->findChild<QLabel *>(QStringLiteral("diagnose-jdk-location"));
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->text(), place.text);
            EXPECT_TRUE(line->isVisibleTo(host.get()));
            // The first row of the verdict's column, above its buttons.
            auto *column = qobject_cast<QBoxLayout *>(panel->scaffold()->content()->layout());
            ASSERT_NE(column, nullptr);
            // Checks the place in the layout, not in the widget tree, since the two orders differ.
            EXPECT_EQ(column->itemAt(0)->widget(), line);
        }
    }
    JDKInfo sdkman = temurin21;
    sdkman.path
        = QUrl::fromLocalFile(QStringLiteral("/Users/tester/.sdkman/candidates/java/21.0.2-tem"));
    sdkman.source = JDKSource::sdkman;
    // Path, source and fix agree here, so the screenshot shows a consistent panel for a JDK kept
    // by SDKMAN.
    show(Diagnosis::D2_HomeUnset { sdkman },
        Remediation(Remediation::WriteJavaHomeToZprofile { sdkman.path }));
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d2-kept-by-sdkman"));
    for (const Diagnosis &none : { Diagnosis(Diagnosis::D1_NoJDK {}),
             Diagnosis(Diagnosis::Unknown { QStringLiteral("odd") }) }) {
        show(none);
        // Verdicts that carry no JDK have no such label at all, rather than an empty one that
        // would still take up a row.
        EXPECT_EQ(panel->findChild<QLabel *>(QStringLiteral("diagnose-jdk-location")), nullptr);
    }
}

TEST_F(DiagnosisPanel, the_unset_java_home_verdict_runs_exactly_its_proposed_fix)
{
    test::OpenedURLs opened;
    show(Diagnosis::D2_HomeUnset { temurin21 }, zprofileFix);
    const QList<QPushButton *> pushButtons
        = panel->scaffold()->content()->findChildren<QPushButton *>();
    QPushButton *primary = button("remediation-primary-button");
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->text(), zprofileFix.title());
    QStringList labels;
    // This is the order of the widget tree: the location line comes second, although it is the
    // first row on screen. The list is complete, so an extra label in the column would fail the
    // test.
    for (QLabel *label : panel->scaffold()->content()->findChildren<QLabel *>())
        labels.append(label->text());
    EXPECT_EQ(labels,
        (QStringList { zprofileFix.detail(),
            QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).") }));
    click(primary);
    // Equality with a one-element list also rules out a second call for the same click.
    EXPECT_EQ(remediated, QList<Remediation> { zprofileFix });

    click(test::visibleButton(panel, QStringLiteral("Read the JAVA_HOME article")));
    EXPECT_EQ(opened.urls, QList<QUrl> { ProductConfig::current().urls.javaHome });
    // None of these counts can be negative, so a sum of zero means that each is zero.
    EXPECT_EQ(installs.size() + keptLegacy + continued, 0);

    show(Diagnosis::D2_HomeUnset { temurin21 });
    EXPECT_EQ(test::visibleButtonTexts(panel->scaffold()->content()), QStringList {});
    // While there is no fix to propose, the column holds a spinner in place of the buttons.
    EXPECT_NE(panel->scaffold()->content()->findChild<ProgressSpinner *>(), nullptr);
}

TEST_F(DiagnosisPanel, other_install_methods_opens_the_download_page)
{
    test::OpenedURLs opened;
    show(Diagnosis::D1_NoJDK {});
    auto *link = panel->findChild<LinkButton *>(QStringLiteral("remediation-secondary-link"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), QStringLiteral("Other Java install methods"));
    click(link);
    EXPECT_EQ(opened.urls, QList<QUrl> { ProductConfig::current().urls.javaDownload });
}

TEST_F(DiagnosisPanel, a_carried_install_fix_changes_nothing_on_screen)
{
    show(Diagnosis::D1_NoJDK {});
    const QStringList without = controls();
    const QString installText = panel->installButton()->text();
    // The fix for 17 goes in as d1, the last argument. If the panel took its choice from it, the
    // button would read "Install Java 17" and the state would hold 17; both stay at 25.
    show(Diagnosis::D1_NoJDK {}, std::nullopt, Remediation::InstallViaPKG { 17 });
    EXPECT_EQ(controls(), without);
    EXPECT_EQ(panel->installButton()->text(), installText);
    EXPECT_EQ(panel->panelState().d1ChosenMajor, 25);
}

TEST_F(DiagnosisPanel, unknown_offers_only_continue_and_sends_nothing)
{
    show(Diagnosis::Unknown { QStringLiteral("odd") });
    click(button("continue-to-audit"));
    EXPECT_EQ(continued, 1);
    // Continuing from this verdict sends no dismissal, since there is no score card to dismiss.
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_EQ(panel->npsCard(), nullptr);
}

// The score card on a working set-up.

TEST_F(DiagnosisPanel, an_untouched_card_is_reported_dismissed_before_continuing)
{
    show(Diagnosis::D4_ModernHomeSet { temurin21 });
    ASSERT_NE(panel->npsCard(), nullptr);
    host->hide();
    host->show(); // seen again: still one "nps_shown"
    EXPECT_EQ(recorded.names(), QStringList { QStringLiteral("nps_shown") });

    click(button("continue-to-audit"));
    EXPECT_EQ(continued, 1);
    // The snapshot taken inside the callback already holds the dismissal. Sending it after the
    // callback would leave the final list the same but fail here.
    EXPECT_EQ(eventsAtContinue,
        (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_dismissed") }));
    EXPECT_TRUE(recorded.events().last().data.isEmpty());
}

TEST_F(DiagnosisPanel, a_submitted_card_leaves_the_panel_and_continuing_sends_no_dismissal)
{
    show(Diagnosis::NoErrorsFound {});
    NPSFeedbackCard *card = panel->npsCard();
    ASSERT_NE(card, nullptr);
    // The card stays for this long after submit() before it leaves the panel, so the pause is
    // shortened first and the test then waits for the card to go. The card pointer isn't used
    // after that.
    card->submitPause = 10ms;
    card->selectScore(9);
    card->submit();
    ASSERT_TRUE(test::waitUntil([&] { return panel->npsCard() == nullptr; }));
    EXPECT_TRUE(panel->npsHost()->didSubmitNPSThisVisit());
    // Submitting turns the flag off, whereas dismissing leaves it on, as a later test checks.
    EXPECT_FALSE(panel->panelState().showNPSOnNoErrors);
    test::saveScreenshot(host.get(), QStringLiteral("diagnose-panel-d4-after-submit"));

    click(button("continue-to-audit"));
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_submitted") }));
    EXPECT_EQ(continued, 1);
}

TEST_F(DiagnosisPanel, leaving_during_the_submit_pause_reports_the_submission_alone)
{
    show(Diagnosis::D4_ModernHomeSet { temurin21 });
    // Long enough that the card is still on the panel when continue is clicked. A card that is
    // present but already submitted must not count as dismissed.
    panel->npsCard()->submitPause = 10s;
    panel->npsCard()->selectScore(4);
    panel->npsCard()->submit();
    click(button("continue-to-audit"));
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_submitted") }));
}

TEST_F(DiagnosisPanel, the_cards_own_dismiss_and_then_continue_send_one_dismissal)
{
    show(Diagnosis::D4_ModernHomeSet { temurin21 });
    click(panel->npsCard()->dismissButton());
    // The card's dismissal is reported at once, and continuing afterwards must not report it a
    // second time even though the flag is still set.
    EXPECT_TRUE(panel->panelState().showNPSOnNoErrors);
    click(button("continue-to-audit"));
    EXPECT_EQ(recorded.names(),
        (QStringList { QStringLiteral("nps_shown"), QStringLiteral("nps_dismissed") }));
}

TEST_F(DiagnosisPanel, once_a_score_was_submitted_no_card_is_offered_and_continue_sends_nothing)
{
    // This card is never put on screen. It shares the environment with the panel below, and that
    // is how the panel learns that a score was already given.
    NPSFeedbackCard earlier(&environment, {});
    earlier.selectScore(10);
    earlier.submit();
    // Drops what the earlier card recorded, so that the empty list at the end speaks for the panel
    // alone.
    recorded.clear();

    show(Diagnosis::D4_ModernHomeSet { temurin21 });
    EXPECT_EQ(panel->npsCard(), nullptr);
    EXPECT_FALSE(panel->panelState().showNPSOnNoErrors);
    click(button("continue-to-audit"));
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(recorded.events().isEmpty());
}

TEST_F(DiagnosisPanel, a_card_never_drawn_reports_nothing)
{
    // Built but never on screen: the user left before it appeared.
    DiagnosisDetailView hidden(&environment, Diagnosis::D4_ModernHomeSet { temurin21 },
        std::nullopt, std::nullopt, { .onContinue = [this] { ++continued; } },
        DiagnosisDetailView::initialState(&environment));
    // Called directly, since click() insists on a visible button. The callback still runs, but
    // with no "nps_shown" sent there is no dismissal to report either.
    hidden.continueFromAllSet();
    EXPECT_EQ(continued, 1);
    EXPECT_TRUE(recorded.events().isEmpty());
}

} // namespace
} // namespace qora
