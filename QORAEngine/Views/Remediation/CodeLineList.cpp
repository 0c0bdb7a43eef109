#include "QORAEngine/Views/Remediation/CodeLineList.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace qora {

namespace {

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
    explicit CodeLineDelegate(CodeLineList *list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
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

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        const QFontMetrics metrics(option.font);
        const qsizetype longest = m_list->lineModel()->longestText();
        const int width = int(std::min<qsizetype>(
            qsizetype(metrics.horizontalAdvance(u'M')) * longest + 2 * textMargin(m_list) + 2,
            1 << 20));
        return QSize(width, m_list->rowHeight());
    }

private:
    CodeLineList *m_list;
};

} // namespace

CodeLineModel::CodeLineModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void CodeLineModel::setIdentifierRule(IdentifierRule rule)
{
    m_rule = std::move(rule);
}

int CodeLineModel::rowCount(const QModelIndex &parent) const
{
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
    return row < m_tones.size() ? m_tones.at(row) : CodeLineTone::plain;
}

void CodeLineModel::note(int row, const QString &text)
{
    m_longest = std::max(m_longest, text.size());
    if (!m_rule)
        return;
    const QString identifier = m_rule(text);
    if (identifier.isEmpty())
        return;
    m_identifiers.insert(row, identifier);
    m_identifiedRows.append(row);
}

void CodeLineModel::append(const QStringList &texts, CodeLineTone tone)
{
    if (texts.isEmpty())
        return;
    const int first = int(m_texts.size());
    beginInsertRows({}, first, first + int(texts.size()) - 1);
    m_texts += texts;
    if (tone != CodeLineTone::plain || !m_tones.isEmpty()) {
        m_tones.resize(first, CodeLineTone::plain);
        m_tones.resize(m_texts.size(), tone);
    }
    for (int i = 0; i < texts.size(); ++i)
        note(first + i, texts.at(i));
    endInsertRows();
}

void CodeLineModel::setRows(const QStringList &texts, const QList<CodeLineTone> &tones)
{
    beginResetModel();
    m_texts = texts;
    m_tones = tones;
    m_tones.resize(m_texts.size(), CodeLineTone::plain);
    m_identifiers.clear();
    m_identifiedRows.clear();
    m_longest = 0;
    for (int i = 0; i < m_texts.size(); ++i)
        note(i, m_texts.at(i));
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
    Theme::setSelectionColours(this);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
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

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &CodeLineList::rowsAdded);
    connect(m_model, &QAbstractItemModel::modelReset, this, &CodeLineList::rowsReset);
    // A label over a selected row takes the selection's text colour, like the rows around it.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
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
    // Two points between rows.
    return fontMetrics().height() + 2;
}

void CodeLineList::setFitsRows(bool fits)
{
    m_fitsRows = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateGeometry();
}

QSize CodeLineList::sizeHint() const
{
    if (!m_fitsRows)
        return QListView::sizeHint();
    const int rows = std::max(1, m_model->rowCount());
    return QSize(QListView::sizeHint().width(), rows * rowHeight() + 2 * frameWidth());
}

QSize CodeLineList::minimumSizeHint() const
{
    if (!m_fitsRows)
        return QListView::minimumSizeHint();
    return QSize(QListView::minimumSizeHint().width(), sizeHint().height());
}

QString CodeLineList::selectedText() const
{
    QList<std::pair<int, int>> ranges;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        ranges.append({ range.top(), range.bottom() });
    std::sort(ranges.begin(), ranges.end());
    QStringList texts;
    int next = 0;
    for (const auto &[top, bottom] : ranges) {
        for (int row = std::max(top, next); row <= bottom && row < m_model->rowCount(); ++row)
            texts.append(m_model->texts().at(row));
        next = std::max(next, bottom + 1);
    }
    return texts.join(u'\n');
}

void CodeLineList::copySelection() const
{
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
    selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    QListView::focusOutEvent(event);
}

void CodeLineList::rowsAdded(const QModelIndex &, int first, int)
{
    addLabels(first);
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
    auto it = std::lower_bound(rows.cbegin(), rows.cend(), fromRow);
    for (; it != rows.cend(); ++it) {
        const int row = *it;
        auto *label = new QLabel(m_model->texts().at(row));
        label->setObjectName(m_model->identifier(row));
        label->setTextFormat(Qt::PlainText);
        label->setFont(font());
        label->setContentsMargins(textMargin(this), 0, textMargin(this), 0);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Clicks select the row underneath, as on any other row.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (const QColor tone = toneColor(m_model->tone(row)); tone.isValid())
            Theme::setForeground(label, tone);
        m_labels.insert(row, label);
        setIndexWidget(m_model->index(row), label);
    }
}

} // namespace qora
