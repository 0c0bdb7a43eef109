/*
 * Builds the controls that the remediation screens share: a segmented control, row buttons and
 * error texts. The segmented control keeps no index of its own: its exclusive button group holds
 * the choice, and each button's id is its position in the given list. A click and
 * `setCurrentIndex()` both end in the group's toggle signal, which is passed on as
 * `currentIndexChanged`.
 */
#include "QORAEngine/Views/Remediation/RemediationControls.h"

#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qora {

SegmentedControl::SegmentedControl(const QStringList &segments, QWidget *parent)
    : QFrame(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_group->setExclusive(true);
    // The class selector (Qt writes `::` as `--`) keeps the track's background off the child
    // buttons.
    setStyleSheet(
        QStringLiteral("qora--SegmentedControl { background-color: %1; border-radius: 7px; }")
            .arg(Theme::cssColor(Theme::segmentTrackFill())));
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i), this);
        button->setCheckable(true);
        // In a dialog, Return would otherwise press the focused segment instead of the default
        // button.
        button->setAutoDefault(false);
        button->setFont(Theme::font(Theme::TextStyle::body));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // One choice of the set for assistive technology; the arrow keys move between them.
        Accessibility::setRole(button, QAccessible::RadioButton);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none;"
                           " border-radius: 5px; padding: 2px 12px; min-height: 18px; }"
                           "QPushButton:checked { background-color: palette(base);"
                           " border: 1px solid %1; }"
                           "QPushButton:focus { text-decoration: underline; }")
                .arg(Theme::cssColor(Theme::chosenSegmentOutline())));
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    if (!segments.isEmpty())
        m_group->button(0)->setChecked(true);
    // Connected after the first segment is checked, so the initial choice emits nothing. A change
    // toggles two buttons; only the newly checked one is reported.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit currentIndexChanged(id);
    });
}

// Gives -1 when the control was built without segments.
int SegmentedControl::currentIndex() const
{
    return m_group->checkedId();
}

// An index without a button is ignored, and so is the one already chosen. A real change emits
// `currentIndexChanged`, as a click does.
void SegmentedControl::setCurrentIndex(int index)
{
    if (QAbstractButton *button = m_group->button(index))
        button->setChecked(true);
}

QPushButton *SegmentedControl::segment(int index) const
{
    return qobject_cast<QPushButton *>(m_group->button(index));
}

QPushButton *makeRowButton(const QString &text, Theme::ButtonStyle style, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    Theme::setButtonStyle(button, style);
    button->setAutoDefault(false);
    return button;
}

QLabel *makeErrorText(QWidget *parent)
{
    auto *label = new SelectableLabel(QString(), parent);
    Theme::setTextStyle(label, Theme::TextStyle::footnote);
    Theme::setForeground(label, Theme::redTextColor());
    // An error names a path and a cause: it is read in full, over as many lines as it takes.
    label->setWordWrap(true);
    return label;
}

} // namespace qora
