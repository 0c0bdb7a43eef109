#pragma once

#include <QAbstractButton>
#include <QString>

namespace qora {

/// A configured text as a button title shows it: Qt reads "&" as a mnemonic marker, so each one is
/// doubled to be shown as it stands.
QString verbatimButtonTitle(const QString &text);

/**
 * One choice of a single-choice question: a radio symbol (filled and accent coloured while the row
 * is selected, an empty circle in the secondary colour otherwise), the option's label, and empty
 * space to the row's end; the whole row is clickable. A click only reports itself: the question
 * decides which row is selected, so clicking the selected row keeps it selected. While selected the
 * row is checked, which assistive technologies announce. Main thread only.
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

} // namespace qora
