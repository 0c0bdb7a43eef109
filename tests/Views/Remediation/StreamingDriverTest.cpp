// The consumers that turn the engine's event streams into the run state, and the ~/.zshrc change
// they prepare.

#include "QORAEngine/Services/Writers/FileAppendWriter.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "tests/Support/TestSupport.h"
#include "tests/Views/Remediation/RemediationTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace qora {
namespace {

using Event = PKGInstaller::Event;

// The log lines count their "MB" in this unit, so 200 of these read as 200.0 MB.
constexpr qint64 mebibyte = 1048576;

// The events are queued and the stream is finished before anyone reads it, so a consumer can run
// to its end without a producer working beside it.
template <typename T> AsyncStream<T> streamOf(const QList<T> &events)
{
    auto [stream, continuation] = AsyncStream<T>::makeStream();
    for (const T &event : events)
        continuation.yield(event);
    continuation.finish();
    return stream;
}

// A free function: a capturing lambda coroutine would outlive its captures.
QCoro::Task<> consumePackage(
    StreamingRemediationView *view, AsyncStream<Event> stream, std::optional<std::int32_t> *code)
{
    // The view and the code belong to the caller and must outlive the task. The code is written
    // after the consumer ends, so an unset value means it has not finished.
    auto consuming = view->consumePKG(std::move(stream), 25);
    *code = co_await consuming;
}

// The base class holds the environment and is built first, so the view can take its address here.
// The empty callback means that no outcome is collected.
class StreamingDriver : public test::RemediationTest {
protected:
    // Not shown: its own run never starts, so the tests drive the consumers themselves.
    StreamingRemediationView view { &environment, Remediation::InstallHomebrew {}, {} };
};

TEST_F(StreamingDriver, three_case_streams_fill_the_run_state)
{
    struct Case {
        const char *name;
        QList<StreamEvent> events;
        QStringList lines;
        std::optional<std::int32_t> exitCode;
        bool canceled;
    };
    // The second case shows that a canceled event does not end the reading: the exit code 1 that
    // follows is still stored. Without a completed event the code stays unset, which is not the
    // same as 0.
    const QList<Case> cases {
        { "lines then completed",
            { StreamEvent::output("a"), StreamEvent::output("b"), StreamEvent::completed(0) },
            { "a", "b" }, 0, false },
        { "canceled, then completed",
            { StreamEvent::output("a"), StreamEvent::canceled(), StreamEvent::completed(1) },
            { "a" }, 1, true },
        { "no final event", { StreamEvent::output("a") }, { "a" }, std::nullopt, false },
        { "a failing tool", { StreamEvent::output("boom"), StreamEvent::completed(127) },
            { "boom" }, 127, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new view for each case, because lines, exit code and the canceled flag stay with the
        // view.
        StreamingRemediationView fresh(&environment, Remediation::InstallHomebrew {}, {});
        auto task = fresh.consume(streamOf(c.events));
        ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
        EXPECT_EQ(fresh.lines(), c.lines);
        EXPECT_EQ(fresh.exitCode(), c.exitCode);
        EXPECT_EQ(fresh.canceledByUser(), c.canceled);
    }
}

TEST_F(StreamingDriver, package_events_become_lines_and_the_run_code)
{
    struct Case {
        const char *name;
        QList<Event> events;
        QStringList lines;
        std::int32_t code;
        bool canceled = false;
    };
    // The returned code is 0 after completed, 1 after an error, and -1 when the stream ends with
    // neither or is canceled. In the sizes case a total of 0 counts as no total. 3 * 1048576 / 20
    // is 157286 bytes after integer division, just under 0.15 MB, so it prints as 0.1, and the
    // total of 1 byte prints as 0.0. The two equal download events keep a line each.
    const QList<Case> cases {
        { "a whole run",
            { Event::fetching(), Event::downloading(200 * mebibyte, 200 * mebibyte),
                Event::verifying(), Event::installing(), Event::completed() },
            { QStringLiteral("Looking up Temurin 25 on Adoptium…"),
                QStringLiteral("Downloaded 200.0 MB of 200.0 MB"),
                QStringLiteral("Verifying SHA256 checksum…"),
                QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…"),
                QStringLiteral("Installer completed.") },
            0 },
        { "sizes without a usable total, each download event a line of its own",
            { Event::slowResponse(), Event::downloading(mebibyte / 2, std::nullopt),
                Event::downloading(mebibyte / 2, 0), Event::downloading(3 * mebibyte / 20, 1) },
            { QStringLiteral("Adoptium is responding slowly — still trying…"),
                QStringLiteral("Downloaded 0.5 MB"), QStringLiteral("Downloaded 0.5 MB"),
                QStringLiteral("Downloaded 0.1 MB of 0.0 MB") },
            -1 },
        { "no final event", { Event::fetching() },
            { QStringLiteral("Looking up Temurin 25 on Adoptium…") }, -1 },
        { "an error", { Event::fetching(), Event::error(QStringLiteral("No installer asset")) },
            { QStringLiteral("Looking up Temurin 25 on Adoptium…"),
                QStringLiteral("Error: No installer asset") },
            1 },
        { "cancelled by the password dialog", { Event::installing(), Event::canceled() },
            { QStringLiteral("Running /usr/sbin/installer (macOS will ask for your password)…") },
            -1, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        StreamingRemediationView fresh(&environment, Remediation::InstallViaPKG { 25 }, {});
        std::optional<std::int32_t> code;
        auto task = consumePackage(&fresh, streamOf(c.events), &code);
        ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
        // An unset code fails this comparison too, so it also proves that the consumer returned a
        // value.
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(fresh.lines(), c.lines);
        EXPECT_EQ(fresh.canceledByUser(), c.canceled);
        // The caller stores the code.
        EXPECT_EQ(fresh.exitCode(), std::nullopt);
    }
}

TEST_F(StreamingDriver, a_cancelled_consumer_drops_later_events_and_ends_the_stream)
{
    auto [stream, continuation] = AsyncStream<StreamEvent>::makeStream();
    std::atomic<bool> producerStopped { false };
    // Records the way the stream ended, not merely that it did: an ordinary finish would leave the
    // flag false.
    continuation.setOnTermination(
        [&](StreamTermination how) { producerStopped = how == StreamTermination::cancelled; });
    auto task = view.consume(stream);
    continuation.yield(StreamEvent::output("first"));
    // Waiting for the first line makes sure that the consumer is already reading when the cancel
    // comes.
    ASSERT_TRUE(test::waitUntil([&] { return view.lines().size() == 1; }));

    view.cancel();

    // Checked with no wait after the cancel, so the producer has to be told within the cancel call
    // itself.
    EXPECT_TRUE(producerStopped);
    // False tells the producer that the stream is over and the event was not taken; the line check
    // below confirms it.
    EXPECT_FALSE(continuation.yield(StreamEvent::output("after the cancel")));
    ASSERT_TRUE(test::waitUntil([&] { return task.isReady(); }));
    EXPECT_EQ(view.lines(), QStringList { "first" });
    EXPECT_TRUE(view.canceledByUser());
    // No completed event arrived, so there is no exit code to show, and the cancel does not make
    // one up.
    EXPECT_EQ(view.exitCode(), std::nullopt);
}

class ZshrcFollowUp : public StreamingDriver {
protected:
    // The fake file system's default home is /Users/tester, so this is the path the view works out
    // for itself.
    const QString zshrc = QStringLiteral("/Users/tester/.zshrc");
    const QString line = QStringLiteral("eval \"$(mise activate zsh)\"");
    // Takes the time at the moment of the comparison, so it matches as long as the view's own
    // header was made from a time that formats the same.
    QString header() const
    {
        return FileAppendWriter::headerLine(
            QStringLiteral("Mise activation"), QDateTime::currentDateTime());
    }
};

// An empty list of missing lines leaves no preview at all, rather than a preview that changes
// nothing.
TEST_F(ZshrcFollowUp, nothing_is_offered_without_missing_lines)
{
    view.prepareZshrcFollowUp({}, QStringLiteral("Mise activation"));
    EXPECT_FALSE(view.zshrcPreview().has_value());
}

TEST_F(ZshrcFollowUp, the_block_follows_the_existing_text_by_the_append_rules)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> existing;
        QString before; // what precedes the header line in the proposed text
    };
    // An existing text is separated from the block by exactly one empty line. "alias ll=ls" gains
    // two line feeds, the same text with one line feed gains one, and with two it gains none, so
    // all three give the same start. A missing or empty file starts straight with the header.
    const QList<Case> cases {
        { "no file", std::nullopt, QString() },
        { "an empty file", QByteArray(), QString() },
        { "no final line feed", QByteArray("alias ll=ls"), QStringLiteral("alias ll=ls\n\n") },
        { "one final line feed", QByteArray("alias ll=ls\n"), QStringLiteral("alias ll=ls\n\n") },
        { "an empty last line", QByteArray("alias ll=ls\n\n"), QStringLiteral("alias ll=ls\n\n") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fakes of its own for each case, since a .zshrc added for one case would otherwise still
        // be there for the "no file" case.
        test::RemediationFakes own;
        if (c.existing)
            own.fs->addFile(zshrc, *c.existing);
        ViewEnvironment ownEnvironment(own.services(), nullptr);
        StreamingRemediationView fresh(&ownEnvironment, Remediation::InstallHomebrew {}, {});

        fresh.prepareZshrcFollowUp({ line }, QStringLiteral("Mise activation"));

        ASSERT_TRUE(fresh.zshrcPreview().has_value());
        const FileAppendWriter::DiffPreview &preview = *fresh.zshrcPreview();
        EXPECT_EQ(preview.path, QUrl::fromLocalFile(zshrc));
        EXPECT_EQ(preview.backupPath, QUrl::fromLocalFile(zshrc + QStringLiteral(".bak")));
        EXPECT_EQ(preview.originalContents, QString::fromUtf8(c.existing.value_or(QByteArray())));
        EXPECT_EQ(preview.linesAdded, (QStringList { header(), line }));
        // The block ends with a line feed, so a later append starts on a line of its own.
        EXPECT_EQ(preview.proposedContents, c.before + header() + u'\n' + line + u'\n');
        EXPECT_FALSE(preview.alreadySet);
        // Both a missing and an empty file have empty original contents; this flag is what tells
        // them apart.
        EXPECT_EQ(preview.wasCreated, !c.existing.has_value());
        // Nothing is written here.
        EXPECT_EQ(own.fs->contents(zshrc), c.existing);
    }
}

TEST_F(ZshrcFollowUp, an_unreadable_zshrc_offers_no_change_and_adds_no_line)
{
    // The byte 0xFF cannot occur in UTF-8, so the file does not decode. A change built on a lossy
    // decoding would damage the user's text, so none is offered.
    fakes.fs->addFile(zshrc, QByteArray("\xff\xfe not text"));
    view.prepareZshrcFollowUp({ line }, QStringLiteral("Mise activation"));
    EXPECT_FALSE(view.zshrcPreview().has_value());
    EXPECT_TRUE(view.lines().isEmpty());
}

TEST(RemediationLogBox, shows_lines_in_batches_and_keeps_the_last_one_in_view)
{
    RemediationLogBox box;
    box.resize(400, 120);
    box.show();
    int batches = 0;
    QObject::connect(&box, &RemediationLogBox::linesShown, &box, [&] { ++batches; });
    // The loop never returns to the event loop, so the lines pile up as one pending batch.
    for (int i = 0; i < 500; ++i)
        box.appendLine(QStringLiteral("line %1").arg(i));
    // The count already includes lines that the list does not show yet.
    EXPECT_EQ(box.lineCount(), 500);

    ASSERT_TRUE(test::waitUntil([&] { return batches > 0; }));
    // One signal for 500 lines: the list is updated once per batch and not once per line.
    EXPECT_EQ(batches, 1);
    CodeLineList *list = box.list();
    const QModelIndex last = list->model()->index(499, 0);
    // Tests a point one pixel above the row's lower left corner, so a row wider than the viewport
    // still counts as in view.
    EXPECT_TRUE(
        list->viewport()->rect().contains(list->visualRect(last).bottomLeft() - QPoint(0, 1)));
    // The first line is still held next to the last, so a long log is not cut at its start.
    EXPECT_EQ(box.lines().first(), QStringLiteral("line 0"));
    EXPECT_EQ(box.lines().last(), QStringLiteral("line 499"));
}

TEST(RemediationLogBox, selected_rows_are_copied_as_text_in_row_order)
{
    RemediationLogBox box;
    box.resize(400, 200);
    box.show();
    box.appendLines({ "a", "b", "c", "d", "e" });
    // Puts the pending lines into the list now; without rows the positions used for the clicks
    // below would be empty.
    box.flush();
    CodeLineList *list = box.list();
    const auto rowAt
        = [&](int row) { return list->visualRect(list->lineModel()->index(row)).center(); };

    // A click, a shift-click to extend, then a control-click on a row further down.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, rowAt(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ShiftModifier, rowAt(2));
    // Control adds row 4 to rows 1 and 2 without selecting row 3, which is why "d" is absent from
    // the copied text.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, rowAt(4));
    EXPECT_EQ(list->selectedText(), QStringLiteral("b\nc\ne"));

    // Cleared so that the text found next can only come from the copy shortcut.
    QApplication::clipboard()->clear();
    QTest::keySequence(list, QKeySequence::Copy);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("b\nc\ne"));

    QTest::keySequence(list, QKeySequence::SelectAll);
    // The method is called directly this time, so both the shortcut and the method are covered.
    list->copySelection();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a\nb\nc\nd\ne"));
    QStringList menu;
    for (const QAction *action : list->actions())
        menu.append(action->text());
    // The list's own actions carry these entries, so their order here is the order in which they
    // were added.
    EXPECT_EQ(menu, (QStringList { "Copy", "Select All" }));
}

} // namespace
} // namespace qora
