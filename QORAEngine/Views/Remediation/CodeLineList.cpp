/*
 * Shows lines of code in a list whose geometry is pure arithmetic: a row's top is its number times
 * one fixed height, and the width follows from the longest text. The model records texts, tones
 * and identified rows while lines are appended or replaced. Its insert and reset signals then make
 * the view refresh its scroll ranges and put labels over the identified rows. Painting, hit
 * testing, selection and scrolling all go through rowAt() and visualRect(), which must agree with
 * each other. The identifier rule has to be set before the rows it should apply to.
 */
#include "QORAEngine/Views/Remediation/CodeLineList.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>
#include <limits>

namespace qora {

namespace {

// An invalid colour means the tone has none of its own; callers test for that and fall back on the
// palette's text colour.
QColor toneColor(CodeLineTone tone)
{
    return tone == CodeLineTone::added ? Theme::greenTextColor() : QColor();
}

// The gap the item view leaves on either side of a row's text.
int textMargin(const QWidget *widget)
{
    return widget->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
}

// Rows of one height, as wide as the longest line (the font is monospaced), so that any number of
// rows is laid out without measuring each one; no focus frame on the current row.
class CodeLineDelegate : public QStyledItemDelegate {
public:
    // The list is also the delegate's parent, so the pointer kept here stays valid for as long as
    // the delegate lives.
    explicit CodeLineDelegate(CodeLineList *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        // A copy, because the caller's option is const and the state and text are changed below.
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        item.state &= ~QStyle::State_HasFocus;
        // An identified row's label draws its text.
        if (m_list->labelForRow(index.row()))
            item.text.clear();
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(m_list->rowWidth(), m_list->rowHeight());
    }

private:
    CodeLineList *m_list;
};

} // namespace

CodeLineModel::CodeLineModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

// Rows already in the model are not examined again: the rule takes effect in note(), which runs on
// appended rows and on a full replacement. An empty phrase identifies nothing.
void CodeLineModel::setIdentifierRule(const QString &phrase, const QString &identifier)
{
    m_phrase.setPattern(phrase);
    m_identifier = identifier;
}

int CodeLineModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_texts.size());
}

QVariant CodeLineModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_texts.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_texts.at(index.row());
    case Qt::ForegroundRole:
        // A plain row returns no value, which leaves the text in the palette's colour.
        if (const QColor color = toneColor(tone(index.row())); color.isValid())
            return color;
        return {};
    case identifierRole:
        return identifier(index.row());
    default:
        return {};
    }
}

Qt::ItemFlags CodeLineModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                           : Qt::NoItemFlags;
}

CodeLineTone CodeLineModel::tone(int row) const
{
    // The tones can be missing altogether while every row is plain, so a row beyond their end
    // counts as plain.
    return row < m_tones.size() ? m_tones.at(row) : CodeLineTone::plain;
}

// Notes what the rows from `first` on need: the longest text, and the identifier of those that
// contain the phrase. The matcher skips through a row by the phrase's length, so an ordinary row
// costs a few comparisons.
void CodeLineModel::note(int first)
{
    // An empty pattern would be found at position 0 of every row, so it is ruled out before the
    // search.
    const bool identifies = !m_phrase.pattern().isEmpty();
    for (int row = first; row < m_texts.size(); ++row) {
        const QString &text = m_texts.at(row);
        m_longest = std::max(m_longest, text.size());
        if (identifies && m_phrase.indexIn(text) >= 0) {
            m_identifiers.insert(row, m_identifier);
            // Rows are visited in ascending order, which keeps this list sorted; addLabels()
            // relies on that for its binary search.
            m_identifiedRows.append(row);
        }
    }
}

void CodeLineModel::append(QStringList texts, CodeLineTone tone)
{
    // An empty insertion would announce a range that ends before it begins, which the model
    // protocol does not allow.
    if (texts.isEmpty())
        return;
    const int first = int(m_texts.size());
    // The range is inclusive: with 3 rows present and 2 appended it is 3 to 4.
    beginInsertRows({}, first, first + int(texts.size()) - 1);
    if (m_texts.isEmpty())
        m_texts = std::move(texts);
    else
        m_texts.append(std::move(texts));
    // Tones are stored from the first coloured append on, so purely plain text costs no tone list.
    // If 3 plain rows are followed by 2 added ones, the first resize fills in 3 plain tones and
    // the second extends the list to 5 with the new tone. Later plain appends must extend it too,
    // to keep one tone per row.
    if (tone != CodeLineTone::plain || !m_tones.isEmpty()) {
        m_tones.resize(first, CodeLineTone::plain);
        m_tones.resize(m_texts.size(), tone);
    }
    // Must come before endInsertRows(), whose signal makes the view read the longest text and the
    // identified rows.
    note(first);
    endInsertRows();
}

void CodeLineModel::setRows(const QStringList &texts, const QList<CodeLineTone> &tones)
{
    beginResetModel();
    m_texts = texts;
    m_tones = tones;
    // Missing tones are filled up as plain and surplus ones are cut off.
    m_tones.resize(m_texts.size(), CodeLineTone::plain);
    m_identifiers.clear();
    m_identifiedRows.clear();
    // Starting again from zero lets the list become narrower when the new rows are shorter.
    m_longest = 0;
    note(0);
    endResetModel();
}

CodeLineList::CodeLineList(QWidget *parent)
    : QListView(parent)
    , m_model(new CodeLineModel(this))
{
    setModel(m_model);
    setItemDelegate(new CodeLineDelegate(this));
    setUniformItemSizes(true);
    setFont(Theme::codeFont());
    const QFontMetrics metrics(font());
    // Cached together with the character width, because all row positions are derived from them;
    // event() recalculates both when the font or style changes.
    m_rowHeight = metrics.height() + 2;
    m_characterWidth = metrics.horizontalAdvance(u'M');
    Theme::setSelectionColours(this);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long lines keep their full text and are reached by scrolling sideways.
    setTextElideMode(Qt::ElideNone);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The code box around the list draws the background.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    auto *copy = new QAction(tr("Copy"), this);
    connect(copy, &QAction::triggered, this, &CodeLineList::copySelection);
    auto *selectAll = new QAction(tr("Select All"), this);
    connect(selectAll, &QAction::triggered, this, &QAbstractItemView::selectAll);
    addAction(copy);
    addAction(selectAll);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Connected after setModel(), so the view's own handling of these signals runs first: scroll
    // ranges are up to date, and the old index widgets gone, by the time labels are added.
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CodeLineList::rowsAdded);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CodeLineList::rowsReset);
    // A label over a selected row takes the selection's text colour, like the rows around it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Goes through the labels alone, so the cost does not grow with the number of ordinary
        // rows.
        for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it) {
            const bool selected = selectionModel()->isRowSelected(it.key(), {});
            const QColor tone = toneColor(m_model->tone(it.key()));
            Theme::setForeground(it.value(),
                selected ? palette().color(QPalette::HighlightedText)
                         : (tone.isValid() ? tone : palette().color(QPalette::Text)));
        }
    });
}

int CodeLineList::rowHeight() const
{
    return m_rowHeight;
}

int CodeLineList::contentsWidth() const
{
    // With characters 8 wide, a longest line of 100 and margins of 3 this is 800 + 6 + 2 = 808.
    // The product is calculated in 64 bits and capped at 1,048,576, so one enormous line cannot
    // overflow the int.
    const qsizetype width
        = qsizetype(m_characterWidth) * m_model->longestText() + 2 * textMargin(this) + 2;
    return int(std::min<qsizetype>(width, 1 << 20));
}

qint64 CodeLineList::contentsHeight() const
{
    // Widened before multiplying: 200 million rows of 18 pixels would already exceed an int.
    return qint64(m_model->rowCount()) * m_rowHeight;
}

int CodeLineList::rowWidth() const
{
    // At least the viewport's width, so that the selection background and the clickable area reach
    // the right edge even for short lines.
    return std::max(contentsWidth(), viewport()->width());
}

int CodeLineList::rowAt(int y) const
{
    // From viewport to content coordinates: with rows 18 high, scrolled by 40, y = 5 is position
    // 45 and thus row 2. Negative positions are rejected before the division, which rounds towards
    // zero and would turn -5 into row 0.
    const qint64 position = qint64(y) + verticalOffset();
    if (position < 0 || m_rowHeight <= 0)
        return -1;
    const qint64 row = position / m_rowHeight;
    return row < m_model->rowCount() ? int(row) : -1;
}

QRect CodeLineList::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != m_model || index.row() >= m_model->rowCount())
        return {};
    // The result is relative to the viewport, so it changes with scrolling. Rows very far away are
    // clamped to half the int range, which leaves room for adding the height without overflow.
    const qint64 top = qint64(index.row()) * m_rowHeight - verticalOffset();
    const qint64 limit = std::numeric_limits<int>::max() / 2;
    return QRect(-horizontalOffset(), int(std::clamp(top, -limit, limit)), rowWidth(), m_rowHeight);
}

QModelIndex CodeLineList::indexAt(const QPoint &point) const
{
    // The space to the right of the rows belongs to no row, as does the space below the last one.
    if (point.x() < 0 || point.x() + horizontalOffset() >= rowWidth())
        return {};
    const int row = rowAt(point.y());
    return row < 0 ? QModelIndex() : m_model->index(row);
}

void CodeLineList::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    QScrollBar *vertical = verticalScrollBar();
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    // The row's rectangle is relative to the viewport, so its distance from the wanted place is
    // added to the current value. In a viewport 100 high, a row 18 high at top 95 has its bottom
    // at 112 and scrolls by 112 - 100 + 1 = 13, ending on the last pixel. Taking the smaller of
    // the two distances shows the top of a row that is taller than the viewport.
    int value = vertical->value();
    if (hint == PositionAtTop || above)
        value += rect.top();
    else if (hint == PositionAtBottom || below)
        value += std::min(rect.top(), rect.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += rect.top() - (area.height() - rect.height()) / 2;
    // The scroll bar limits the value to its range, so targets near either end need no check here.
    vertical->setValue(value);
    // Like a list: a row scrolled out to the left comes back to its start.
    if (rect.left() < area.left())
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() + rect.left());
}

void CodeLineList::showLastRow()
{
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Nothing to lay out: every row's place follows from its number.
void CodeLineList::doItemsLayout()
{
    QAbstractItemView::doItemsLayout();
}

void CodeLineList::reset()
{
    QAbstractItemView::reset();
    // As a list does: its geometry follows once the new rows are all in.
    scheduleDelayedItemsLayout();
}

bool CodeLineList::event(QEvent *event)
{
    // The cached metrics are stale after such a change, and the scroll ranges calculated from them
    // as well. QListView still handles the event afterwards.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        const QFontMetrics metrics(font());
        // Two points between rows.
        m_rowHeight = metrics.height() + 2;
        m_characterWidth = metrics.horizontalAdvance(u'M');
        updateGeometries();
        viewport()->update();
    }
    return QListView::event(event);
}

void CodeLineList::paintEvent(QPaintEvent *event)
{
    QAbstractItemDelegate *delegate = itemDelegate();
    if (!delegate || m_rowHeight <= 0)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    const QRect dirty = event->rect();
    // Painting is limited to the rows that cross the exposed area, so its cost depends on the
    // viewport and not on the number of rows.
    const int first = rowAt(std::max(0, dirty.top()));
    if (first < 0)
        return; // nothing but the empty space below the last row
    // No row at the bottom edge means the exposed area reaches past the end, so painting stops at
    // the last row.
    int last = rowAt(dirty.bottom());
    if (last < 0)
        last = m_model->rowCount() - 1;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // The option is reused for every row; starting each one from this saved state keeps a selected
    // row's flags from carrying over to the next.
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    QItemSelectionModel *selections = selectionModel();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = m_model->index(row);
        option.rect = visualRect(index);
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (enabled)
            option.palette.setCurrentColorGroup(QPalette::Normal);
        if (focus && current == index)
            option.state |= QStyle::State_HasFocus;
        delegate->paint(&painter, option, index);
    }
}

// Past QListView, which lays every row out again on a resize; here nothing needs it.
void CodeLineList::resizeEvent(QResizeEvent *event)
{
    QAbstractItemView::resizeEvent(event);
}

void CodeLineList::scrollContentsBy(int dx, int dy)
{
    // The labels over identified rows are the viewport's children and move with it.
    viewport()->scroll(dx, dy);
}

void CodeLineList::updateGeometries()
{
    // Has to be read before the range changes, as the test compares with the old maximum. A list
    // at 500 of 500 moves to 536 when the maximum grows to 536, while one scrolled up to 400 stays
    // there.
    const bool keepAtEnd
        = m_followsLastRow && verticalScrollBar()->value() == verticalScrollBar()->maximum();
    const QSize area = viewport()->size();
    QScrollBar *horizontal = horizontalScrollBar();
    horizontal->setSingleStep(std::max(1, m_characterWidth));
    horizontal->setPageStep(area.width());
    horizontal->setRange(0, std::max(0, contentsWidth() - area.width()));
    QScrollBar *vertical = verticalScrollBar();
    vertical->setSingleStep(std::max(1, m_rowHeight));
    vertical->setPageStep(area.height());
    // Scroll bars work with int values, so the 64-bit height is capped before it is narrowed.
    const qint64 height = std::min<qint64>(contentsHeight(), std::numeric_limits<int>::max());
    vertical->setRange(0, int(std::max<qint64>(0, height - area.height())));
    if (keepAtEnd)
        vertical->setValue(vertical->maximum());
    QAbstractItemView::updateGeometries();
}

QSize CodeLineList::viewportSizeHint() const
{
    return QSize(
        contentsWidth(), int(std::min<qint64>(contentsHeight(), std::numeric_limits<int>::max())));
}

int CodeLineList::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int CodeLineList::verticalOffset() const
{
    return verticalScrollBar()->value();
}

bool CodeLineList::isIndexHidden(const QModelIndex &) const
{
    return false;
}

QModelIndex CodeLineList::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // Without a current row, whichever movement was asked for begins at the first row.
    if (!current.isValid())
        return m_model->index(0);
    // The number of whole rows that fit: 300 / 18 gives 16. It is at least 1, so that paging moves
    // even in a tiny viewport.
    const int page = std::max(1, viewport()->height() / std::max(1, m_rowHeight));
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious:
        --row;
        break;
    case MoveDown:
    case MoveNext:
        ++row;
        break;
    case MovePageUp:
        row -= page;
        break;
    case MovePageDown:
        row += page;
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break; // one column: nowhere to go
    }
    // Movements past either end stop at the end: paging up by 16 from row 5 gives -11, which
    // becomes 0.
    return m_model->index(std::clamp(row, 0, rows - 1));
}

void CodeLineList::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    QItemSelectionModel *selections = selectionModel();
    if (!selections)
        return;
    QItemSelection selection;
    // Dragging upwards or leftwards can give a rectangle with its corners swapped; the code below
    // expects top before bottom.
    const QRect area = rect.normalized();
    const auto rowOf = [&](const QPoint &point) {
        const QModelIndex index = indexAt(point);
        return index.isValid() ? index.row() : -1;
    };
    if (area.width() == 1 && area.height() == 1) {
        // A press selects the row under it.
        if (const int row = rowOf(area.topLeft()); row >= 0)
            selection.select(m_model->index(row), m_model->index(row));
    } else if (state() == DragSelectingState) {
        // A drag selects every row it covers.
        const int top = rowAt(std::max(area.top(), -verticalOffset()));
        // The top was held at the start of the content, so a drag from above the first row still
        // begins at row 0. Likewise, a drag that ends below the last row reaches to the last row.
        int bottom = rowAt(area.bottom());
        if (bottom < 0 && top >= 0)
            bottom = m_model->rowCount() - 1;
        // The drag must also touch the rows horizontally; one that stays entirely beside them
        // selects nothing.
        if (top >= 0 && area.left() + horizontalOffset() < rowWidth() && area.right() >= 0)
            selection.select(m_model->index(top), m_model->index(bottom));
    } else {
        // Keys and clicks with a modifier: from the row at one corner to the row at the other.
        const int top = rowOf(area.topLeft());
        const int bottom = rowOf(area.bottomRight());
        // When one corner lies outside the rows, the row at the other corner is selected alone.
        if (top >= 0 && bottom >= 0)
            selection.select(m_model->index(top), m_model->index(bottom));
        else if (top >= 0)
            selection.select(m_model->index(top), m_model->index(top));
        else if (bottom >= 0)
            selection.select(m_model->index(bottom), m_model->index(bottom));
    }
    // Applied even when nothing was hit: with a command that clears, a click on empty space then
    // removes the old selection.
    selections->select(selection, command);
}

QRegion CodeLineList::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent().isValid() || !range.isValid())
            continue;
        // One rectangle per range is enough, because the rows between the first and the last
        // follow without gaps. A large selection thus costs no more than a small one.
        const QRect top = visualRect(m_model->index(range.top()));
        const QRect bottom = visualRect(m_model->index(range.bottom()));
        region += top.united(bottom).intersected(area);
    }
    return region;
}

void CodeLineList::rowsInserted(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Comes before the position check below, since following the last row may scroll the list and
    // move the new rows into view.
    updateGeometries();
    const QRect first = visualRect(m_model->index(start));
    // Rows added below the visible part change nothing on screen, so they cause no repaint.
    if (first.top() < viewport()->height())
        viewport()->update();
}

void CodeLineList::rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model at this point, so refreshing the geometry is left to the
    // delayed layout.
    scheduleDelayedItemsLayout();
}

// Past QListView, which lays the changed rows out one by one; a row's place never changes here.
void CodeLineList::dataChanged(
    const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// The list's own announcements, with the row as the child (every row is shown).
void CodeLineList::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

void CodeLineList::selectionChanged(
    const QItemSelection &selected, const QItemSelection &deselected)
{
    if (QAccessible::isActive()) {
        // The first row of each, as a list announces it; never every index of a large selection.
        if (const QModelIndex row
            = selected.isEmpty() ? QModelIndex() : QModelIndex(selected.first().topLeft());
            row.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionAdd);
            event.setChild(row.row());
            QAccessible::updateAccessibility(&event);
        }
        if (const QModelIndex row
            = deselected.isEmpty() ? QModelIndex() : QModelIndex(deselected.first().topLeft());
            row.isValid()) {
            QAccessibleEvent event(this, QAccessible::SelectionRemove);
            event.setChild(row.row());
            QAccessible::updateAccessibility(&event);
        }
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void CodeLineList::setFitsRows(bool fits)
{
    m_fitsRows = fits;
    // In this mode the height has room for every row, and scrolling is left to whatever surrounds
    // the list. The layout is then told to ask for the size hints again.
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateGeometry();
}

QSize CodeLineList::sizeHint() const
{
    if (!m_fitsRows)
        return QListView::sizeHint();
    // An empty list keeps the height of one row. With rows 18 high and no frame, 4 rows ask for 72
    // and none for 18.
    const int rows = std::max(1, m_model->rowCount());
    return QSize(QListView::sizeHint().width(), rows * rowHeight() + 2 * frameWidth());
}

QSize CodeLineList::minimumSizeHint() const
{
    if (!m_fitsRows)
        return QListView::minimumSizeHint();
    // The minimum height equals the preferred one, so that a layout does not squeeze rows out of
    // sight.
    return QSize(QListView::minimumSizeHint().width(), sizeHint().height());
}

QString CodeLineList::selectedText() const
{
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        ranges.append({ range.top(), range.bottom() });
    // Ranges are kept in the order they were selected; sorting them puts the copied lines in list
    // order.
    std::sort(ranges.begin(), ranges.end());
    QStringList texts;
    int next = 0;
    for (const auto &[top, bottom] : ranges) {
        // Skips rows an earlier range has already supplied: after 2 to 5, `next` is 6, so a range
        // of 4 to 7 adds just 6 and 7.
        for (int row = std::max(top, next); row <= bottom && row < m_model->rowCount(); ++row)
            texts.append(m_model->texts().at(row));
        next = std::max(next, bottom + 1);
    }
    return texts.join(u'\n');
}

void CodeLineList::copySelection() const
{
    // Without a selection the clipboard keeps its content. The same holds when a single blank line
    // is selected, as its text is empty too.
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void CodeLineList::keyPressEvent(QKeyEvent *event)
{
    // The item view would copy only the current row.
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void CodeLineList::focusInEvent(QFocusEvent *event)
{
    // Restores the current row before the base class sees the event, since that would choose one
    // itself if there were none. The row count is checked because the rows may have been replaced
    // in the meantime; the selection is not touched.
    if (m_restingRow >= 0 && m_restingRow < m_model->rowCount())
        selectionModel()->setCurrentIndex(
            m_model->index(m_restingRow), QItemSelectionModel::NoUpdate);
    m_restingRow = -1;
    QListView::focusInEvent(event);
}

void CodeLineList::focusOutEvent(QFocusEvent *event)
{
    // The item views report their current row as focused whether or not they have the focus:
    // the row rests here, and the selection stays as it is.
    m_restingRow = currentIndex().row();
    // With no current row the number saved above is -1, which focusInEvent() takes as nothing to
    // restore.
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    QListView::focusOutEvent(event);
}

void CodeLineList::rowsAdded(const QModelIndex &, int first, int)
{
    // Earlier rows have their labels already, so the search starts at the first new one.
    addLabels(first);
    // The size hint depends on the number of rows in this mode alone; otherwise the layout need
    // not be disturbed.
    if (m_fitsRows)
        updateGeometry();
}

void CodeLineList::rowsReset()
{
    // The view has already removed the labels of the rows that were there.
    m_labels.clear();
    addLabels(0);
    if (m_fitsRows)
        updateGeometry();
}

void CodeLineList::addLabels(int fromRow)
{
    const QList<int> &rows = m_model->identifiedRows();
    // The identified rows are in ascending order, so the start is found by binary search: for rows
    // 3, 8 and 12 and a start of 9, the loop begins at 12.
    auto it = std::lower_bound(rows.cbegin(), rows.cend(), fromRow);
    for (; it != rows.cend(); ++it) {
        const int row = *it;
        // Created without a parent; setIndexWidget() below hands it to the view, which places it
        // over the row and deletes it when the rows are reset.
        auto *label = new QLabel(m_model->texts().at(row));
        label->setObjectName(m_model->identifier(row));
        // Code may contain angle brackets, which automatic format detection could take for rich
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setFont(font());
        // The same margin the item view leaves, so that the label's text lines up with the rows
        // around it.
        label->setContentsMargins(textMargin(this), 0, textMargin(this), 0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Clicks select the row underneath, as on any other row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (const QColor tone = toneColor(m_model->tone(row)); tone.isValid())
            Theme::setForeground(label, tone);
        // Registered here so that the selection handler can find the label and recolour it.
        m_labels.insert(row, label);
        setIndexWidget(m_model->index(row), label);
    }
}

} // namespace qora
