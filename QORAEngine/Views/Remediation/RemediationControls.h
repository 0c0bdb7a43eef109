#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QFrame>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace qora {

/**
 * The small indeterminate progress spinner: a ring of ticks that turns while it is visible.
 * Main thread only.
 */
class ActivitySpinner : public QWidget {
    Q_OBJECT

public:
    explicit ActivitySpinner(int diameter = 16, QWidget *parent = nullptr);

    QSize sizeHint() const override { return { m_diameter, m_diameter }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_diameter;
    int m_step = 0;
    QTimer m_timer;
};

/**
 * A two-or-more-choice segmented control without a label: one segment is always chosen.
 * Main thread only.
 */
class SegmentedControl : public QFrame {
    Q_OBJECT

public:
    explicit SegmentedControl(const QStringList &segments, QWidget *parent = nullptr);

    int currentIndex() const;
    void setCurrentIndex(int index);
    QPushButton *segment(int index) const;

signals:
    void currentIndexChanged(int index);

private:
    QButtonGroup *m_group = nullptr;
};

/// A button of a sheet's button row; Return presses only the row's default action, never the
/// button that happens to have the focus.
QPushButton *makeRowButton(const QString &text, Theme::ButtonStyle style, QWidget *parent);
/// A selectable error text: footnote size, red, shown exactly as given.
QLabel *makeErrorText(QWidget *parent);
/// Leaves the texts inside `root` selectable with the mouse but out of the keyboard focus, so that
/// a sheet opens without a caret in its headline.
void keepTextsOutOfFocus(QWidget *root);

} // namespace qora
