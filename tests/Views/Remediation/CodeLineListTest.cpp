// The rows of a code box: placed by their number in a list of any length, reached by keyboard,
// mouse and assistive technology where they are drawn, and the identifier rule of the log box.

#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationLogBox.h"
#include "tests/Support/TestSupport.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace qora {
namespace {

QStringList numberedLines(int count)
{
    return test::numberedLines(count, QStringLiteral("line %1"));
}

class LongList : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no row is measured in a window
    // that never came up.
    void SetUp() override
    {
        list.resize(400, 200);
        list.lineModel()->append(numberedLines(rows));
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    }

    // In viewport coordinates, also for a row that is scrolled away; its rectangle then lies
    // outside the viewport.
    QRect rowRect(int row) const { return list.visualRect(list.lineModel()->index(row)); }
    // The whole rectangle has to be inside: a row cut off at an edge does not count, nor would one
    // wider than the viewport.
    bool inView(int row) const { return list.viewport()->rect().contains(rowRect(row)); }

    static constexpr int rows = 100'000;
    CodeLineList list;
};

TEST_F(LongList, rows_are_placed_by_their_number_and_found_again_where_they_are_drawn)
{
    const int height = list.rowHeight();
    ASSERT_GT(height, 0);
    QScrollBar *bar = list.verticalScrollBar();
    // The scroll bar counts pixels, not rows. With rows 16 pixels high and a viewport of 200, the
    // maximum would be 100,000 * 16 - 200 = 1,599,800.
    EXPECT_EQ(bar->maximum(), rows * height - list.viewport()->height());

    list.showLastRow();
    // QRect::bottom() is the last pixel inside the rectangle on both sides, so equality means the
    // last row ends flush with the viewport.
    EXPECT_EQ(rowRect(rows - 1).bottom(), list.viewport()->rect().bottom());
    EXPECT_TRUE(inView(rows - 1));
    EXPECT_FALSE(inView(0));

    list.scrollTo(list.lineModel()->index(50'000), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(rowRect(50'000).top(), 0);
    for (const int row : { 50'000, 50'001, 50'005 }) {
        SCOPED_TRACE(row);
        // Row 50,005 starts exactly five row heights below the top, and indexAt has to lead back
        // from the drawn place to the same row.
        EXPECT_EQ(rowRect(row).top(), (row - 50'000) * height);
        EXPECT_EQ(rowRect(row).width(), list.rowWidth());
        EXPECT_EQ(list.indexAt(rowRect(row).center()).row(), row);
    }
    // Below the last row there is no row.
    list.showLastRow();
    // One pixel right keeps x inside the row, and one pixel down leaves it, so the miss comes from
    // the height alone.
    EXPECT_FALSE(list.indexAt(rowRect(rows - 1).bottomLeft() + QPoint(1, 1)).isValid());
}

TEST_F(LongList, the_keyboard_moves_the_current_row_and_keeps_it_in_view)
{
    list.setFocus();
    list.setCurrentIndex(list.lineModel()->index(0));
    // Whole rows that fit, rounded down: a viewport of 200 with rows of 16 gives 12, and Page Down
    // then goes from row 1 to row 13.
    const int page = list.viewport()->height() / list.rowHeight();
    struct Step {
        Qt::Key key;
        int row;
    };
    // The steps build on each other: each starts from the row the one before it left. The last Up
    // is pressed on the first row and has to stay there.
    const Step steps[] = {
        { Qt::Key_Down, 1 },
        { Qt::Key_PageDown, 1 + page },
        { Qt::Key_End, rows - 1 },
        { Qt::Key_Up, rows - 2 },
        { Qt::Key_Home, 0 },
        { Qt::Key_Up, 0 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.row);
        QTest::keyClick(&list, step.key);
        EXPECT_EQ(list.currentIndex().row(), step.row);
        EXPECT_TRUE(inView(step.row));
    }
}

TEST_F(LongList, a_drag_selects_every_row_it_covers)
{
    QWidget *viewport = list.viewport();
    const QPoint from = rowRect(2).center();
    const QPoint to = rowRect(5).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // Built by hand to say that the left button is held: a move changes no button, hence NoButton,
    // but the set of held buttons makes it a drag. sendEvent returns after delivery, so the move
    // is handled before the release.
    QMouseEvent move(QEvent::MouseMove, QPointF(to), viewport->mapToGlobal(QPointF(to)),
        Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
    EXPECT_EQ(list.selectedText(), QStringLiteral("line 2\nline 3\nline 4\nline 5"));
}

TEST_F(LongList, assistive_technology_finds_each_row_where_it_is_drawn)
{
    QAccessibleInterface *view = QAccessible::queryAccessibleInterface(&list);
    ASSERT_NE(view, nullptr);
    list.scrollTo(list.lineModel()->index(70'000), QAbstractItemView::PositionAtTop);
    EXPECT_EQ(view->childCount(), rows);
    QAccessibleInterface *row = view->child(70'001);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Name), QStringLiteral("line 70001"));
    const QRect drawn = rowRect(70'001);
    // Accessibility rectangles are in screen coordinates, so the drawn one is mapped from the
    // viewport first. childAt below takes screen coordinates too.
    EXPECT_EQ(row->rect(), QRect(list.viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
    QAccessibleInterface *under = view->childAt(row->rect().center().x(), row->rect().center().y());
    ASSERT_NE(under, nullptr);
    EXPECT_EQ(under->text(QAccessible::Name), QStringLiteral("line 70001"));
}

// The log follows its last line: also when the rows that come in are wider than the box, so that
// the horizontal scroll bar appears and takes height from the rows.
TEST(LogBox, the_last_line_stays_in_view_when_a_wide_line_brings_the_horizontal_scroll_bar)
{
    const QString wide = QStringLiteral("veltrim-log-line ").leftJustified(300, u'x');
    // The bar appears after rows are already laid out, with the first rows, or while the rows need
    // no vertical scrolling at all.
    const struct {
        const char *name;
        QList<QStringList> batches;
    } cases[] = {
        { "narrow lines, then wide ones", { numberedLines(40), QStringList(40, wide) } },
        { "wide lines from the start", { QStringList(2000, wide) } },
        { "a few wide lines that fit the height", { QStringList(3, wide) } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemediationLogBox box;
        box.resize(400, 200);
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        qsizetype total = 0;
        for (const QStringList &batch : c.batches) {
            box.appendLines(batch);
            total += batch.size();
            // A batch has to be in the model before the next one is appended; otherwise the narrow
            // lines might never be laid out without the bar. The total runs to 40, then 80.
            ASSERT_TRUE(
                test::waitUntil([&] { return box.list()->lineModel()->rowCount() == total; }));
        }
        QApplication::processEvents();
        CodeLineList *list = box.list();
        EXPECT_TRUE(list->horizontalScrollBar()->isVisible());
        const QRect last = list->visualRect(list->lineModel()->index(int(total - 1)));
        EXPECT_TRUE(last.top() >= 0 && last.bottom() < list->viewport()->height())
            << "last row at " << last.top() << ".." << last.bottom() << ", viewport height "
            << list->viewport()->height();
    }
}

TEST(CodeLineModel, only_rows_that_contain_the_retry_phrase_carry_its_identifier)
{
    RemediationLogBox box;
    const QString phrase = QString::fromUtf16(RemediationLogBox::retryLinePhrase);
    struct Case {
        QString text;
        bool identified;
    };
    const Case cases[] = {
        { phrase + QStringLiteral(" --cask temurin@21`…"), true },
        { QStringLiteral("==> ") + phrase + QStringLiteral(" --cask temurin@21`"), true },
        { QStringLiteral("the end: ") + phrase, true },
        { phrase, true },
        { phrase.chopped(1), false }, // all but the last character
        { QStringLiteral("Retrying with `brew install"), false },
        { QStringLiteral("retrying with `brew reinstall"), false }, // the case differs
        { QString(), false },
        { QStringLiteral("==> Downloading https://example.com/temurin.pkg"), false },
    };
    QStringList first;
    QStringList second;
    // Cases 0 to 3 go into the first batch and 4 to 8 into the second. Order is kept, so the index
    // of a case is also its row number, which the loop below relies on.
    for (int i = 0; i < int(std::size(cases)); ++i)
        (i < 4 ? first : second).append(cases[i].text);
    // Two batches: the second one's rows are numbered after the first's.
    box.appendLines(first);
    box.flush();
    box.appendLines(second);
    box.flush();

    const CodeLineModel *model = box.list()->lineModel();
    QList<int> expected;
    for (int row = 0; row < int(std::size(cases)); ++row) {
        SCOPED_TRACE(cases[row].text.toStdString());
        EXPECT_EQ(model->identifier(row),
            cases[row].identified ? QStringLiteral("remediation-retry-line") : QString());
        // A label exists just for the identified rows; the others give null.
        EXPECT_EQ(box.list()->labelForRow(row) != nullptr, cases[row].identified);
        if (cases[row].identified)
            expected.append(row);
    }
    // The comparison includes order: the rows have to come in ascending order, here 0, 1, 2, 3.
    EXPECT_EQ(model->identifiedRows(), expected);
}

} // namespace
} // namespace qora
