/*
 * Lays out, paints and wires up the rows of a single-choice question. The list builds its rows
 * once, in the constructor, and connects their clicks to the caller's callback. A click changes no
 * selection here: the key goes out through the callback, and the caller answers with
 * setSelectedKey(), which checks the matching rows and unchecks the rest. Painting and size
 * calculations share labelRect(), so the height a row asks for matches the text it draws.
 */
#include "QORAEngine/Views/Offers/OptionList.h"

#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qora {

namespace {

constexpr int focusMargin = 2; // room for the keyboard-focus outline around the row
constexpr int textFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;

} // namespace

OptionRow::OptionRow(const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_label(label)
{
    setAccessibleName(label);
    setCheckable(true);
    // Its press and toggle actions click it, as the question expects.
    Accessibility::setRole(this, QAccessible::RadioButton);
    Theme::setTextStyle(this, Theme::TextStyle::body);
    // Reachable with Tab like the Mac's keyboard navigation; a click leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect OptionRow::labelRect(int width, int height) const
{
    const int left = focusMargin + symbolSize + spacing;
    // With a width of 200 the label starts at 2 + 16 + 8 = 26 and gets 200 - 26 - 2 = 172. The
    // minimum of 1 keeps the rectangle valid in very narrow rows.
    return QRect(left, focusMargin, qMax(1, width - left - focusMargin), height - 2 * focusMargin);
}

int OptionRow::heightForWidth(int width) const
{
    // The practically unlimited height lets the text wrap as often as the width demands; only the
    // resulting height is used.
    const QRect bounds = fontMetrics().boundingRect(
        labelRect(width, QWIDGETSIZE_MAX), textFlags & ~Qt::AlignVCenter, m_label);
    return qMax(symbolSize, bounds.height()) + 2 * focusMargin;
}

QSize OptionRow::sizeHint() const
{
    const int textWidth = fontMetrics().horizontalAdvance(m_label);
    // The extra pixel leaves the label slightly more room than its measured text, so rounding does
    // not wrap it at the preferred width.
    const int width = 2 * focusMargin + symbolSize + spacing + textWidth + 1;
    return QSize(width, heightForWidth(width));
}

QSize OptionRow::minimumSizeHint() const
{
    // Room for about eight characters; a longer label wraps and the row grows taller instead.
    const int width = 2 * focusMargin + symbolSize + spacing + fontMetrics().averageCharWidth() * 8;
    return QSize(width, heightForWidth(width));
}

void OptionRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The inset of 0.75 is half the pen's width, so the ring's outer edge stays within the 16
    // point symbol.
    const QRectF symbol(focusMargin + 0.75, (height() - symbolSize) / 2.0 + 0.75, symbolSize - 1.5,
        symbolSize - 1.5);
    if (isSelected()) {
        // A filled dot inside a ring, both in the accent colour.
        const QColor accent = Theme::linkColor();
        painter.setPen(QPen(accent, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(symbol);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // The ring is 14.5 across, so the inset is 3.625 and the dot 7.25, half the ring.
        const qreal inset = symbol.width() * 0.25;
        painter.drawEllipse(symbol.adjusted(inset, inset, -inset, -inset));
    } else {
        painter.setPen(QPen(Theme::secondaryColor(), 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(symbol);
    }

    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(labelRect(width(), height()), textFlags, m_label);

    if (hasFocus()) {
        QPainterPath outline;
        outline.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setPen(QPen(Theme::tint(Theme::accentColor(), 0.6), 1.0));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
    }
}

OptionList::OptionList(const QList<Option> &options, const QString &identifierPrefix,
    std::function<void(const QString &key)> onSelect, QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    for (const Option &option : options) {
        auto *row = new OptionRow(option.label, this);
        row->setObjectName(identifierPrefix + option.key);
        // The lambda keeps its own copy of the key, since the click comes long after this loop has
        // ended.
        const QString key = option.key;
        connect(row, &OptionRow::clicked, this, [onSelect, key] { onSelect(key); });
        layout->addWidget(row);
        m_rows.append({ option.key, row });
    }
}

void OptionList::setSelectedKey(const std::optional<QString> &key)
{
    // Without a key no row matches, so all are deselected. Setting the checked state emits no
    // click, so the callback is not called again.
    for (const auto &[rowKey, row] : std::as_const(m_rows))
        row->setSelected(rowKey == key);
}

OptionRow *OptionList::row(const QString &key) const
{
    for (const auto &[rowKey, row] : m_rows) {
        if (rowKey == key)
            return row;
    }
    return nullptr;
}

} // namespace qora
