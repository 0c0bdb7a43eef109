#include "QORAEngine/Views/Remediation/RemediationControls.h"

#include "QORAEngine/Views/Common/Controls.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include <cmath>

namespace qora {

namespace {

constexpr int tickCount = 8;

} // namespace

ActivitySpinner::ActivitySpinner(int diameter, QWidget *parent)
    : QWidget(parent)
    , m_diameter(diameter)
{
    setFixedSize(diameter, diameter);
    m_timer.setInterval(100);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_step = (m_step + 1) % tickCount;
        update();
    });
}

void ActivitySpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const qreal outer = m_diameter / 2.0 - 1.0;
    const qreal inner = outer * 0.45;
    const QColor base = palette().color(QPalette::WindowText);
    for (int i = 0; i < tickCount; ++i) {
        // The leading tick is the darkest; the ones behind it fade.
        const int age = (m_step - i + tickCount) % tickCount;
        QColor color = base;
        color.setAlphaF(1.0 - 0.8 * age / (tickCount - 1));
        QPen pen(color, std::max(1.5, m_diameter / 9.0), Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        const qreal angle = 2 * M_PI * i / tickCount;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

void ActivitySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start();
}

void ActivitySpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

SegmentedControl::SegmentedControl(const QStringList &segments, QWidget *parent)
    : QFrame(parent)
    , m_group(new QButtonGroup(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_group->setExclusive(true);
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    setStyleSheet(
        QStringLiteral("qora--SegmentedControl { background-color: %1; border-radius: 7px; }")
            .arg(Theme::tint(text, 0.08).name(QColor::HexArgb)));
    for (int i = 0; i < segments.size(); ++i) {
        auto *button = new QPushButton(segments.at(i), this);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setFont(Theme::font(Theme::TextStyle::body));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none;"
                           " border-radius: 5px; padding: 2px 12px; min-height: 18px; }"
                           "QPushButton:checked { background-color: palette(base);"
                           " border: 1px solid %1; }")
                .arg(Theme::tint(text, 0.18).name(QColor::HexArgb)));
        m_group->addButton(button, i);
        layout->addWidget(button);
    }
    if (!segments.isEmpty())
        m_group->button(0)->setChecked(true);
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            emit currentIndexChanged(id);
    });
}

int SegmentedControl::currentIndex() const
{
    return m_group->checkedId();
}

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
    Theme::setForeground(label, Theme::redColor());
    return label;
}

void keepTextsOutOfFocus(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>())
        label->setFocusPolicy(Qt::ClickFocus);
}

} // namespace qora
