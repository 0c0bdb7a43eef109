#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QListView>
#include <QStringList>

#include <functional>

class QLabel;

namespace qora {

/// How a row of a code box is coloured: plain text, or a line being added (green).
enum class CodeLineTone : quint8 {
    plain,
    added,
};

/**
 * The rows of a code box: one text per row, in order, each with its tone. Rows whose text a rule
 * picks out carry an identifier (`identifierRole`). Rows are only appended or replaced as a whole.
 * Main thread only.
 */
class CodeLineModel : public QAbstractListModel {
    Q_OBJECT

public:
    static constexpr int identifierRole = Qt::UserRole + 1;
    /// The identifier of a row with this text; empty for none.
    using IdentifierRule = std::function<QString(const QString &)>;

    explicit CodeLineModel(QObject *parent = nullptr);

    void setIdentifierRule(IdentifierRule rule);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    void append(const QStringList &texts, CodeLineTone tone = CodeLineTone::plain);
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
    void note(int row, const QString &text);

    QStringList m_texts;
    QList<CodeLineTone> m_tones; // empty while every row is plain
    QHash<int, QString> m_identifiers;
    QList<int> m_identifiedRows;
    qsizetype m_longest = 0;
    IdentifierRule m_rule;
};

/**
 * The list inside a code box: one row per line in the code font, without a frame of its own, for
 * any number of rows (only the rows in view are drawn). Rows are selected with the mouse or the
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
    /// Sizes the list to show all its rows without scrolling vertically.
    void setFitsRows(bool fits);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void rowsAdded(const QModelIndex &parent, int first, int last);
    void rowsReset();
    void addLabels(int fromRow);

    CodeLineModel *m_model = nullptr;
    QHash<int, QLabel *> m_labels;
    bool m_fitsRows = false;
    int m_restingRow = -1; // the keyboard's row while the focus is elsewhere
};

} // namespace qora
