// The ~/.zprofile diff sheet: loading, the two diff modes, applying, already set, cancelling, and
// a file that changes on disk between the preview and Apply.

#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"
#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationControls.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Common/AssistiveTechnology.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>

namespace qora {
namespace {

using Outcome = ZprofileDiffSheet::Outcome;
using Row = ZprofileDiffSheet::Row;
using ::testing::Contains;
using ::testing::Not;

// This path lies in the home folder the default fakes use. A fake file added under another path
// would not be the one the sheet reads, and the gated file system below would not hold it back.
const QString zprofile = QStringLiteral("/Users/tester/.zprofile");
// This line is what makes a file count as already set: a file that holds it alone does, while one
// with "# " before it, or with only the PATH line, still gets the whole block proposed.
const QString exportLine = QStringLiteral("export JAVA_HOME=$(/usr/libexec/java_home)");
const QString pathLine = QStringLiteral("export PATH=\"$JAVA_HOME/bin:$PATH\"");
// The default remediation. Its JDK path never turns up in the expected rows, because the block
// asks java_home for the location; what tells remediations apart in the usage events is the id.
const Remediation writeToZprofile = Remediation::WriteJavaHomeToZprofile { QUrl::fromLocalFile(
    QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home")) };

// Built from the current time at the call, with the writer's own function, so expected rows need
// no fixed date. Only the writer knows the layout of the line.
QString header()
{
    return FileAppendWriter::headerLine(
        QStringLiteral("Java configuration"), QDateTime::currentDateTime());
}

// Holds back reads of ~/.zprofile until `open()`, so a test can act while the sheet is loading.
class GatedFileSystem : public test::RecordingFileSystem {
public:
    // Runs on the thread that loads the file. The lock belongs to the inner block, so it is
    // released before the base class reads, and other paths are never held up.
    QString readString(const QUrl &url) override
    {
        if (url.toLocalFile() == zprofile) {
            std::unique_lock lock(m_mutex);
            // The predicate covers two cases: a gate opened before the read arrives lets it
            // through at once, and a spurious wake-up goes back to waiting.
            m_gate.wait(lock, [this] { return m_open; });
        }
        return RecordingFileSystem::readString(url);
    }
    // The gate cannot be closed again. The flag changes under the mutex so that a reader between
    // testing it and falling asleep cannot miss the notification; notifying after the unlock lets
    // the woken reader take the mutex straight away.
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_gate.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_gate;
    bool m_open = false;
};

class DiffSheet : public test::RemediationTest {
protected:
    // Builds the sheet on the fixture's environment without showing it.
    ZprofileDiffSheet &sheet(const Remediation &remediation = writeToZprofile)
    {
        return sheetOver(&environment, remediation);
    }
    // The fixture owns one sheet at a time. A second call destroys the sheet before it, so
    // references and pointers into the old one must not be used afterwards. `outcomes` is not
    // cleared and goes on collecting from the new sheet.
    ZprofileDiffSheet &sheetOver(ViewEnvironment *over, const Remediation &remediation)
    {
        m_sheet = std::make_unique<ZprofileDiffSheet>(
            over, remediation, [this](const Outcome &outcome) { outcomes.append(outcome); });
        m_sheet->resize(620, 460);
        return *m_sheet;
    }
    // Shows the sheet and waits until the file has been read.
    ZprofileDiffSheet &loaded(const Remediation &remediation = writeToZprofile)
    {
        // Loading is asynchronous, so the sheet is shown first and then polled.
        ZprofileDiffSheet &shown = sheet(remediation);
        shown.show();
        // As the sheet that hosts it does when it appears: the title, not a control, has the focus.
        Accessibility::announceScreen(&shown);
        // Either result ends the wait, so the unreadable-file test can use this helper too. A
        // function that returns a reference cannot use ASSERT, so after a timeout the test goes
        // on; tests that need a preview check for it themselves.
        EXPECT_TRUE(
            test::waitUntil([&] { return shown.preview().has_value() || shown.loadError(); }));
        return shown;
    }

    // Reads the rows from the list's model, not from painted text. The text keeps its
    // two-character prefix, "+ " for an appended line and two spaces for a kept one, and the flag
    // says whether the row has the added tone.
    QList<Row> shownRows() const
    {
        const CodeLineModel *model = m_sheet->diffList()->lineModel();
        QList<Row> rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows.append({ model->texts().at(row), model->tone(row) == CodeLineTone::added });
        return rows;
    }
    QStringList shownTexts() const { return test::visibleTexts(m_sheet.get()); }
    void click(const QString &text) { test::clickButton(m_sheet.get(), text); }

    // Declared before the sheet and so destroyed after it: the sheet's callback appends here and
    // must not outlive the list.
    QList<Outcome> outcomes;

private:
    std::unique_ptr<ZprofileDiffSheet> m_sheet;
};

TEST_F(DiffSheet, a_missing_zprofile_is_shown_as_created_with_every_line_new)
{
    // No file was added to the fakes, so this loads a missing ~/.zprofile. That counts as a
    // preview, not as a load error.
    ZprofileDiffSheet &view = loaded();
    ASSERT_TRUE(view.preview().has_value());

    EXPECT_THAT(
        shownTexts(), Contains(QStringLiteral("Creating ~/.zprofile (didn't exist before).")));
    EXPECT_THAT(shownTexts(), Contains(QStringLiteral("Backup: /Users/tester/.zprofile.bak")));
    const QList<Row> expected { { "+ " + header(), true }, { "+ " + exportLine, true },
        { "+ " + pathLine, true } };
    EXPECT_EQ(shownRows(), expected);
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Cancel", "Apply" }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-changes"));

    // With no earlier lines to keep, the full file and the changes are the same three rows.
    view.setShowFullFile(true);
    EXPECT_EQ(shownRows(), expected);
    EXPECT_TRUE(recorded.events().isEmpty()) << "loading sends nothing";
}

TEST_F(DiffSheet, the_full_file_shows_the_files_lines_unchanged_and_every_appended_line_new)
{
    // The same three rows end the full file in each case, whatever the file already holds.
    const QList<Row> block { { "+ " + header(), true }, { "+ " + exportLine, true },
        { "+ " + pathLine, true } };
    struct Case {
        const char *name;
        QByteArray file;
        QList<Row> kept; // the rows above the block
        const char *screenshot;
    };
    // In the first case the file has five lines but gives four kept rows: the empty line gets no
    // row, while the line of two spaces becomes a row of four, two for the prefix and two of its
    // own. The second case ends in an empty line, which gets no row either. In the third the
    // carriage returns are gone from the rows.
    const QList<Case> cases {
        // An appended line that the file already holds elsewhere is still a line Apply adds.
        { "the PATH line already stands earlier, blank lines, no final line feed",
            "alias ll='ls -l'\n\n  \n" + pathLine.toUtf8() + "\nexport EDITOR=vi",
            { { "  alias ll='ls -l'", false }, { "    ", false }, { "  " + pathLine, false },
                { "  export EDITOR=vi", false } },
            "remediation-diff-full-file" },
        { "an earlier block of today whose export was commented out",
            header().toUtf8() + "\n# " + exportLine.toUtf8() + "\n" + pathLine.toUtf8() + "\n\n",
            { { "  " + header(), false }, { "  # " + exportLine, false },
                { "  " + pathLine, false } },
            nullptr },
        { "CR LF line ends", "alias ll='ls -l'\r\n" + pathLine.toUtf8() + "\r\n",
            { { "  alias ll='ls -l'", false }, { "  " + pathLine, false } }, nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file must be in place before `loaded()`, which builds a new sheet that reads it;
        // added later, the preview would still be that of the earlier contents.
        fakes.fs->addFile(zprofile, c.file);
        ZprofileDiffSheet &view = loaded();
        ASSERT_TRUE(view.preview().has_value());
        // Guards the rows below: a file taken as already set would have no block to append. The
        // commented-out export in the second case is the one that could be mistaken for a set
        // value.
        ASSERT_FALSE(view.preview()->alreadySet);
        view.setShowFullFile(true);
        EXPECT_EQ(shownRows(), c.kept + block);
        EXPECT_THAT(shownTexts(),
            Not(Contains(QStringLiteral("Creating ~/.zprofile (didn't exist before)."))));
        if (c.screenshot)
            test::saveLaidOutScreenshot(&view, QString::fromLatin1(c.screenshot));

        // Going back must drop the kept rows again, which shows that the mode can be switched both
        // ways on one loaded preview.
        view.setShowFullFile(false);
        EXPECT_EQ(shownRows(), block);
    }
}

TEST_F(DiffSheet, apply_writes_the_block_after_a_backup_and_continue_reports_success)
{
    fakes.fs->addFile(zprofile, "alias ll='ls -l'\n");
    ZprofileDiffSheet &view = loaded();
    // Copied before the click, so the file is compared with what the user was shown and not with a
    // preview that Apply might have replaced.
    const QString proposed = view.preview()->proposedContents;

    click(QStringLiteral("Apply"));
    // Checked right after the click with no wait: Apply has to finish within it.
    EXPECT_EQ(fakes.fs->contents(zprofile), proposed.toUtf8());
    EXPECT_EQ(fakes.fs->contents(zprofile + ".bak"), QByteArray("alias ll='ls -l'\n"));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Continue to verify" });
    // Writing and reporting are two steps. The owner hears of the success only once the user
    // continues.
    EXPECT_TRUE(outcomes.isEmpty());

    click(QStringLiteral("Continue to verify"));
    EXPECT_EQ(outcomes,
        QList<Outcome> { Outcome::success(QStringLiteral("JAVA_HOME set in ~/.zprofile.")) });
    // Counted after both clicks, so it also shows that continuing sends no second event.
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(recorded.events()[0].name, QStringLiteral("remediation_completed"));
    EXPECT_EQ(recorded.events()[0].data,
        (JSONObject { { QStringLiteral("remediation_id"), writeToZprofile.id() },
            { QStringLiteral("exit_code"), 0 } }));
}

TEST_F(DiffSheet, a_zprofile_that_already_sets_java_home_is_left_as_it_is)
{
    fakes.fs->addFile(zprofile, (exportLine + u'\n').toUtf8());
    ZprofileDiffSheet &view = loaded();
    ASSERT_TRUE(view.preview()->alreadySet);
    EXPECT_THAT(shownTexts(),
        Contains(QStringLiteral("Your ~/.zprofile already sets JAVA_HOME via "
                                "$(/usr/libexec/java_home) — no changes needed.")));
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Cancel", "Continue to verify" }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-already-set"));
    // Taken after loading and before the click, so whatever loading itself logs does not matter;
    // the comparison below covers just what the click does.
    const QStringList writesBefore = fakes.fs->log();

    click(QStringLiteral("Continue to verify"));

    EXPECT_EQ(outcomes,
        QList<Outcome> {
            Outcome::success(QStringLiteral("JAVA_HOME already set in ~/.zprofile.")) });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
    EXPECT_EQ(fakes.fs->log(), writesBefore) << "nothing is written, no backup is made";
}

TEST_F(DiffSheet, a_failed_apply_sends_one_failure_and_offers_only_close)
{
    fakes.fs->addFile(zprofile, "alias ll='ls -l'\n");
    // Set before the sheet loads, yet the preview still appears, because the failure is tied to
    // staging the file for a write and not to reading it.
    fakes.fs->failOn(test::FileOperation::stageFile, zprofile);
    ZprofileDiffSheet &view = loaded();

    click(QStringLiteral("Apply"));
    ASSERT_TRUE(view.applyError().has_value());
    const QString error = *view.applyError();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Couldn't write file: "))) << error.toStdString();
    EXPECT_THAT(shownTexts(), Contains(error));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Close" });
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-apply-error"));
    // The event goes out when the apply fails, before the user closes the sheet, while the outcome
    // waits for the closing.
    ASSERT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(recorded.events()[0].name, QStringLiteral("remediation_failed"));
    EXPECT_EQ(recorded.events()[0].data,
        (JSONObject { { QStringLiteral("remediation_id"), writeToZprofile.id() },
            { QStringLiteral("exit_code"), 1 }, { QStringLiteral("reason"), error } }));

    // Called directly because the Apply button is no longer shown. A second attempt would meet the
    // same failure and send another event, which the count at the end of this test would catch.
    view.apply(); // never applied twice
    // "Close" is the one way out: Return and Escape take it.
    auto *close = qobject_cast<QPushButton *>(test::visibleButton(&view, QStringLiteral("Close")));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isDefault());
    // After a failed apply, leaving by the window reports the failure with its error, not a
    // cancellation.
    view.cancelFromWindow();
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::failure(error) });
    // The sheet has already reported, so this second way out must add nothing: the owner gets one
    // outcome however often the sheet is closed.
    click(QStringLiteral("Close"));
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::failure(error) });
    EXPECT_EQ(recorded.events().size(), 1);
    EXPECT_EQ(view.status(), error);
}

TEST_F(DiffSheet, its_two_views_are_radio_buttons_and_the_change_is_told_when_applied)
{
    fakes.fs->addFile(zprofile, "alias ll='ls -l'\n");
    ZprofileDiffSheet &view = loaded();
    test::AssistiveTechnology reader;
    using AT = test::AssistiveTechnology;
    EXPECT_NE(AT::find(&view, QAccessible::Heading, QStringLiteral("Set JAVA_HOME in ~/.zprofile")),
        nullptr);
    EXPECT_NE(AT::find(&view, QAccessible::List, QStringLiteral("Change to ~/.zprofile")), nullptr);
    QAccessibleInterface *changes
        = AT::find(&view, QAccessible::RadioButton, QStringLiteral("Show only changes"));
    QAccessibleInterface *full
        = AT::find(&view, QAccessible::RadioButton, QStringLiteral("Show full file"));
    ASSERT_NE(changes, nullptr);
    ASSERT_NE(full, nullptr);
    EXPECT_TRUE(changes->state().checked);
    EXPECT_FALSE(full->state().checked);

    // Goes through the accessibility action, as a screen reader would, and then checks three
    // things that must agree: the sheet's mode and the checked state of both buttons.
    ASSERT_TRUE(AT::act(full, QAccessibleActionInterface::toggleAction()));
    EXPECT_TRUE(view.showFullFile());
    EXPECT_TRUE(full->state().checked);
    EXPECT_FALSE(changes->state().checked);
    // The arrow keys move between the two. Buttons follow arrows only in the active window.
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    // Segment 1 is the full file and segment 0 the changes. The focus is put on the selected one,
    // so that Left has to move both the focus and the selection back to segment 0.
    view.modeControl()->segment(1)->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(view.modeControl()->segment(1)->hasFocus());
    QTest::keyClick(view.modeControl()->segment(1), Qt::Key_Left);
    EXPECT_FALSE(view.showFullFile());
    EXPECT_TRUE(view.modeControl()->segment(0)->hasFocus());

    EXPECT_TRUE(AT::unnamedStops(&view).isEmpty())
        << AT::unnamedStops(&view).join(u'|').toStdString();
    click(QStringLiteral("Apply"));
    // The whole list is compared, so switching between the views must not have been told as a
    // status.
    EXPECT_EQ(
        reader.toldStatuses(), QStringList { QStringLiteral("JAVA_HOME set in ~/.zprofile.") });
    // "Continue to verify" is the one way out: Escape takes it too.
    view.cancelFromWindow();
    EXPECT_EQ(outcomes,
        QList<Outcome> { Outcome::success(QStringLiteral("JAVA_HOME set in ~/.zprofile.")) });
}

// A home folder whose name holds markup: the backup line shows it as code, and the failure that
// the owner renders as formatted text reads exactly as the error.
TEST_F(DiffSheet, a_home_folder_with_markup_shows_literally_in_the_backup_line_and_the_failure)
{
    // Holds doubled backticks, emphasis and a link. The doubled backticks matter most for the
    // backup line, since a code span fenced by one or two backticks would end inside the path.
    const QString home = QStringLiteral("/Users/`a``b` *c* [x](y)");
    test::RemediationFakes hostile;
    // The home folder is a constructor argument, so this test needs its own fakes, and the shared
    // `zprofile` path does not apply to them.
    hostile.fs = std::make_shared<test::RecordingFileSystem>(home);
    hostile.fs->addFile(home + QStringLiteral("/.zprofile"), "alias ll='ls -l'\n");
    hostile.fs->failOn(test::FileOperation::stageFile, home + QStringLiteral("/.zprofile"));
    ViewEnvironment over { hostile.services(), nullptr };
    ZprofileDiffSheet &view = sheetOver(&over, writeToZprofile);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.preview().has_value(); }));
    const QString backupPath = plainPath(view.preview()->backupPath);
    // Makes sure the path really carries the markup; without it the checks below would prove
    // nothing.
    ASSERT_TRUE(backupPath.startsWith(home)) << backupPath.toStdString();

    const QLabel *backup = test::visibleLabelStartingWith(&view, QStringLiteral("Backup: "));
    ASSERT_NE(backup, nullptr);
    // Two runs are expected, the plain label and the whole path as one code run, with no character
    // lost or taken as formatting.
    EXPECT_EQ(test::shownRuns(backup),
        (QList<test::TextRun> {
            { .text = QStringLiteral("Backup: ") }, { .text = backupPath, .code = true } }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-markup-home"));

    click(QStringLiteral("Apply"));
    ASSERT_TRUE(view.applyError().has_value());
    const QString error = *view.applyError();
    EXPECT_TRUE(error.contains(home)) << error.toStdString();
    EXPECT_THAT(shownTexts(), Contains(error));
    click(QStringLiteral("Close"));
    ASSERT_EQ(outcomes.size(), 1);
    // Gives null when the outcome is not a failure, so the assertion below guards the use of its
    // message.
    const auto *failure = std::get_if<Outcome::Failure>(&outcomes[0].value());
    ASSERT_NE(failure, nullptr);
    // The outcome's message is meant for a label that interprets formatting, so it is rendered
    // here and must come out as a single plain run equal to the error. The usage event checked
    // below carries the raw text instead.
    const FormattedLabel shown(failure->message);
    EXPECT_EQ(test::shownRuns(&shown), QList<test::TextRun> { { .text = error } });
    EXPECT_EQ(recorded.events().last().data.value(QStringLiteral("reason")), JSONValue(error))
        << "the usage event keeps the error as it is";
}

TEST_F(DiffSheet, an_unreadable_zprofile_shows_why_and_offers_only_cancel)
{
    // 0xC3 opens a two-byte UTF-8 sequence, but 0x28 is no continuation byte, so the contents are
    // not valid UTF-8. Decoding them leniently and writing them back would damage the file, hence
    // the check at the end that the bytes are unchanged.
    fakes.fs->addFile(zprofile, QByteArray("\xc3\x28 broken"));
    ZprofileDiffSheet &view = loaded();

    ASSERT_TRUE(view.loadError().has_value());
    EXPECT_TRUE(view.loadError()->startsWith(QStringLiteral("Couldn't read ~/.zprofile: ")));
    EXPECT_THAT(shownTexts(), Contains(*view.loadError()));
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Cancel" });
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-load-error"));

    click(QStringLiteral("Cancel"));
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    EXPECT_EQ(fakes.fs->contents(zprofile), QByteArray("\xc3\x28 broken"));
}

TEST_F(DiffSheet, cancel_while_loading_does_not_wait_for_the_file)
{
    test::RemediationFakes gated;
    // Kept under its own type as well, because `open()` is not part of the interface the services
    // hand out.
    auto fs = std::make_shared<GatedFileSystem>();
    gated.fs = fs;
    ViewEnvironment gatedEnvironment(gated.services(), nullptr);
    ZprofileDiffSheet &view = sheetOver(&gatedEnvironment, writeToZprofile);
    // Added in time whenever the sheet starts its read, since the gate holds that read back until
    // `open()`.
    fs->addFile(zprofile, "alias ll='ls -l'\n");
    view.show();
    // The read must not run on this thread: it would block at the gate, and the test would never
    // get here.
    EXPECT_EQ(test::visibleButtons(&view), QStringList { "Cancel" });
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-loading"));

    click(QStringLiteral("Cancel"));
    EXPECT_EQ(outcomes, QList<Outcome> { Outcome::canceled() });
    EXPECT_EQ(recorded.names(), QStringList { "remediation_canceled" });
    // A cancellation carries just the id, with no exit code or reason, because nothing was
    // attempted.
    EXPECT_EQ(recorded.events()[0].data,
        (JSONObject { { QStringLiteral("remediation_id"), writeToZprofile.id() } }));

    // Needed for more than the check below: without it the reading thread would wait at the gate
    // for good.
    fs->open();
    // The sheet goes on loading after the cancel, until the read comes back. Waiting for that
    // makes sure the late result has arrived before the checks that it was ignored.
    ASSERT_TRUE(test::waitUntil([&] { return !view.isLoading(); }));
    // The late read changes nothing.
    EXPECT_FALSE(view.preview().has_value());
    EXPECT_EQ(outcomes.size(), 1);
    EXPECT_EQ(recorded.events().size(), 1);
}

TEST_F(DiffSheet, keeping_legacy_java_proposes_the_same_block_under_its_own_id)
{
    fakes.fs->addFile(zprofile, "alias ll='ls -l'\n");
    const Remediation keep = Remediation::KeepCurrentLegacyJava { QUrl::fromLocalFile(
        QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home")) };
    // Copied by value, because the next `loaded()` destroys the sheet this preview belongs to.
    const FileAppendWriter::DiffPreview forWrite = *loaded(writeToZprofile).preview();
    ZprofileDiffSheet &view = loaded(keep);
    // The whole previews are equal although the two remediations name different JDKs: the proposed
    // text does not depend on the chosen path.
    EXPECT_EQ(*view.preview(), forWrite);

    click(QStringLiteral("Cancel"));
    ASSERT_EQ(recorded.events().size(), 1);
    // The id is "keep-legacy:" followed by the local path of the JDK's home, so events for
    // different JDKs can be told apart.
    EXPECT_EQ(recorded.events()[0].data,
        (JSONObject { { QStringLiteral("remediation_id"),
            QStringLiteral(
                "keep-legacy:/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home") } }));
}

TEST_F(DiffSheet, a_zprofile_changed_after_the_preview_is_not_overwritten_but_shown_again)
{
    // This test works on real files, so that an edit can reach the disk without passing through
    // the sheet's file system.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString home = root.filePath(QStringLiteral("home"));
    const QString file = home + QStringLiteral("/.zprofile");
    test::writeFile(file, "alias ll='ls -l'\n");
    // Only the file system is replaced; the other services stay those of the fixture, so usage
    // events still arrive in `recorded`.
    AppServices services = fakes.services();
    services.fs = std::make_shared<test::TemporaryHomeFileSystem>(home, root.filePath("Caches"));
    ViewEnvironment liveEnvironment(services, nullptr);
    ZprofileDiffSheet &view = sheetOver(&liveEnvironment, writeToZprofile);
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.preview().has_value(); }));

    // Another editor appends a line after the sheet read the file.
    const QByteArray edited = "alias ll='ls -l'\nexport EDITOR=vim\n";
    // Must come after the preview is there and before Apply. Written earlier, it would simply be
    // part of what the sheet read.
    test::writeFile(file, edited);
    click(QStringLiteral("Apply"));

    QFile after(file);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), edited) << "the other editor's change is kept";
    // The change has to be noticed before the backup step, or a refused Apply would leave a backup
    // behind.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".bak")));
    ASSERT_TRUE(view.preview().has_value());
    // The refused Apply has also read the file again, so the preview now starts from the edited
    // contents and a second Apply can succeed.
    EXPECT_EQ(view.preview()->originalContents, QString::fromUtf8(edited));
    // A refusal is neither a success nor an error: no event is sent, and the sheet stays open for
    // another try instead of offering only Close.
    EXPECT_FALSE(view.didApply());
    EXPECT_FALSE(view.applyError().has_value());
    EXPECT_TRUE(recorded.events().isEmpty());
    EXPECT_TRUE(shownTexts().join(u'\n').contains(
        QStringLiteral(" changed after the change was prepared; nothing was written.")))
        << shownTexts().join(u'\n').toStdString();
    view.setShowFullFile(true);
    EXPECT_THAT(shownRows(), Contains(Row { QStringLiteral("  export EDITOR=vim"), false }));
    EXPECT_EQ(test::visibleButtons(&view), (QStringList { "Cancel", "Apply" }));
    test::saveLaidOutScreenshot(&view, QStringLiteral("remediation-diff-changed-on-disk"));

    // Nothing has changed since the new preview, so this one goes through.
    click(QStringLiteral("Apply"));
    // Opened afresh, because `after` has already been read to its end.
    QFile reread(file);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(reread.readAll()), view.preview()->proposedContents);
    QFile backup(file + QStringLiteral(".bak"));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    // The backup holds the edited file, not the one first previewed, so the other editor's line
    // survives there too.
    EXPECT_EQ(backup.readAll(), edited);
    // One event for two clicks on Apply: the refused one left no trace in the usage data.
    EXPECT_EQ(recorded.names(), QStringList { "remediation_completed" });
}

} // namespace
} // namespace qora
