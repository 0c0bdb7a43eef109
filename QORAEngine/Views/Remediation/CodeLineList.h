#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QStringList>
#include <QStringMatcher>

class QLabel;

namespace qora {

/// How a row of a code box is coloured: plain text, or a line being added (green).
enum class CodeLineTone : quint8 {
    plain,
    added,
};

/**
 * The rows of a code box: one text per row, in order, each with its tone. Rows whose text contains
 * a phrase carry an identifier (`identifierRole`); an ordinary row costs one skipping search for
 * the phrase. Rows are only appended or replaced as a whole. Main thread only.
 */
class CodeLineModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int identifierRole = Qt::UserRole + 1;

    explicit CodeLineModel(QObject *parent = nullptr);

    /// Rows whose text contains `phrase` carry `identifier`; the others carry an empty one.
    void setIdentifierRule(const QString &phrase, const QString &identifier);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void append(QStringList texts, CodeLineTone tone = CodeLineTone::plain);
    /// Replaces every row; `tones` has one entry per text.
    void setRows(const QStringList &texts, const QList<CodeLineTone> &tones);

    const QStringList &texts() const { return m_texts; }
    CodeLineTone tone(int row) const;
    QString identifier(int row) const { return m_identifiers.value(row); }
    /// The rows that carry an identifier, in order.
    const QList<int> &identifiedRows() const { return m_identifiedRows; }
    /// The length of the longest text, in UTF-16 code units.
    qsizetype longestText() const { return m_longest; }

private:
    void note(int first);

    QStringList m_texts;
    QList<CodeLineTone> m_tones; // empty while every row is plain
    QHash<int, QString> m_identifiers;
    QList<int> m_identifiedRows;
    qsizetype m_longest = 0;
    QStringMatcher m_phrase;
    QString m_identifier;
};

/**
 * The list inside a code box: one row per line in the code font, without a frame of its own, for
 * any number of rows. Every row has the same height and is as wide as the longest line (the font
 * is monospaced), so rows are placed by arithmetic: adding rows, scrolling and painting cost what
 * is added or in view, never a pass over every row. Rows are selected with the mouse or the
 * keyboard and copied as text (Copy, or the context menu). A row that carries an identifier gets a
 * label over it with that identifier as its object name, so tests and accessibility tools find it.
 * Only while the list has the focus does a row of it (the keyboard's) have the focus for
 * assistive technology; the list keeps that row for when the focus comes back. Main thread only.
 */
class CodeLineList : public QListView {
    Q_OBJECT

public:
    explicit CodeLineList(QWidget *parent = nullptr);

    CodeLineModel *lineModel() const { return m_model; }
    /// The texts of the selected rows, in row order, joined by line feeds.
    QString selectedText() const;
    void copySelection() const;
    /// The label shown over an identified row, or null.
    QLabel *labelForRow(int row) const { return m_labels.value(row); }

    /// The height one row takes.
    int rowHeight() const;
    /// The width of every row: the longest line's, or the viewport's when that is wider.
    int rowWidth() const;
    /// Sizes the list to show all its rows without scrolling vertically.
    void setFitsRows(bool fits);
    /// Scrolls, without animation, so that the last row is at the bottom.
    void showLastRow();
    /// A list that follows its last row keeps it at the bottom while its rows or its viewport
    /// change (as when a wide row brings the horizontal scroll bar), unless scrolled away from it.
    void setFollowsLastRow(bool follows) { m_followsLastRow = follows; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void updateGeometries() override;
    QSize viewportSizeHint() const override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex &index) const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;
    void rowsInserted(const QModelIndex &parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex &parent, int start, int end) override;
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
        const QList<int> &roles = QList<int>()) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void selectionChanged(
        const QItemSelection &selected, const QItemSelection &deselected) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rowsAdded(const QModelIndex &parent, int first, int last);
    void rowsReset();
    void addLabels(int fromRow);
    /// The row at `y` in viewport coordinates, or -1 below the last row.
    int rowAt(int y) const;
    int contentsWidth() const;
    qint64 contentsHeight() const;

    CodeLineModel *m_model = nullptr;
    QHash<int, QLabel *> m_labels;
    bool m_fitsRows = false;
    bool m_followsLastRow = false;
    int m_rowHeight = 0;
    int m_characterWidth = 0;
    int m_restingRow = -1; // the keyboard's row while the focus is elsewhere
};

} // namespace qora
