#pragma once

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

namespace qora {

/**
 * One choice of a single-choice question: a radio symbol (filled and accent coloured while the row
 * is selected, an empty circle in the secondary colour otherwise), the option's label, and empty
 * space to the row's end; the whole row is clickable. A click only reports itself: the question
 * decides which row is selected, so clicking the selected row keeps it selected. Assistive
 * technology sees a radio button, checked while the row is selected. Main thread only.
 */
class OptionRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit OptionRow(const QString &label, QWidget *parent = nullptr);

    /// The label as given; the button's own text stays empty, so no "&" in it becomes a mnemonic.
    const QString &label() const { return m_label; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected) { setChecked(selected); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int symbolSize = 16;
    static constexpr int spacing = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    // Clicks never deselect.
    void nextCheckState() override { }

private:
    QRect labelRect(int width, int height) const;

    QString m_label;
};

/**
 * The rows of a single-choice question, one per option in list order, 6 points apart. Each row's
 * object name is the given prefix followed by the option's key; a click on a row hands its key to
 * `onSelect`, and the question shows its choice with setSelectedKey(). Main thread only.
 */
class OptionList : public QWidget {
    Q_OBJECT

public:
    struct Option {
        QString key;
        QString label;
    };

    OptionList(const QList<Option> &options, const QString &identifierPrefix,
        std::function<void(const QString &key)> onSelect, QWidget *parent = nullptr);

    /// Selects every row whose key is `key` and no other.
    void setSelectedKey(const std::optional<QString> &key);
    /// The first row of `key`; null when there is none.
    OptionRow *row(const QString &key) const;

private:
    QList<std::pair<QString, OptionRow *>> m_rows;
};

} // namespace qora
