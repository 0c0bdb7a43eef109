/*
 * Draws a ring of fading spokes and turns it by moving the bright spoke one place per timer tick.
 * Showing the widget starts the timer and hiding it stops it, so a hidden spinner costs no
 * wake-ups and resumes at the step it had reached. The timer only advances the step and asks for a
 * repaint; painting derives the whole picture from that step.
 */
#include "QORAEngine/Views/Common/ProgressSpinner.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QPainter>
#include <QTimerEvent>

#include <cmath>

namespace qora {

namespace {

constexpr int spokes = 12;
// In milliseconds: 12 spokes × 83 = 996.
constexpr int frameInterval = 83; // one turn a second

} // namespace

ProgressSpinner::ProgressSpinner(Size size, QWidget *parent)
    : QWidget(parent)
    , m_size(size)
{
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("In progress"));
}

int ProgressSpinner::diameter(Size size)
{
    switch (size) {
    case Size::small:
        return 16;
    case Size::regular:
        return 24;
    case Size::large:
        return 32;
    }
    return 24;
}

QSize ProgressSpinner::sizeHint() const
{
    const int d = diameter(m_size);
    return { d, d };
}

void ProgressSpinner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal radius = std::min(width(), height()) / 2.0;
    const qreal inner = radius * 0.45;
    const qreal thickness = std::max(1.5, radius * 0.16);
    painter.translate(width() / 2.0, height() / 2.0);

    // The active colour also inside a disabled control: a spinner is never greyed out.
    const QColor base = palette().color(QPalette::Active, QPalette::WindowText);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade out.
        const int age = (m_step - i + spokes) % spokes;
        QColor color = base;
        // Alpha runs from 0.85 at age 0 down to about 0.21 at age 11, so the oldest spoke stays
        // visible.
        color.setAlphaF(0.15 + 0.7 * (1.0 - qreal(age) / spokes));
        painter.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
        const qreal angle = 2 * M_PI * i / spokes;
        // Clockwise from the top, as y grows downwards: spoke 0 points to (0, -1), spoke 3 to (1,
        // 0).
        const QPointF direction(std::sin(angle), -std::cos(angle));
        // The round cap adds half the thickness, so the line ends that much short of the edge.
        painter.drawLine(direction * inner, direction * (radius - thickness / 2));
    }
}

void ProgressSpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % spokes;
    update();
}

void ProgressSpinner::showEvent(QShowEvent *event)
{
    m_timer.start(frameInterval, this);
    QWidget::showEvent(event);
}

void ProgressSpinner::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}

} // namespace qora
