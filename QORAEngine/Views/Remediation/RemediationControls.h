#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QFrame>
#include <QStringList>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QPushButton;

namespace qora {

/**
 * A two-or-more-choice segmented control without a label: one segment is always chosen. For
 * assistive technology it is a group of radio buttons; the arrow keys move the choice.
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

} // namespace qora
