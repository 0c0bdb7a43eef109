#include "QORAEngine/Views/Common/Theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace qora {

namespace {

struct StyleMetrics {
    int pixelSize;
    QFont::Weight weight;
};

// The Mac's text styles in points.
StyleMetrics metrics(Theme::TextStyle style)
{
    using enum Theme::TextStyle;
    switch (style) {
    case largeTitle:
        return { 26, QFont::Normal };
    case title2:
        return { 17, QFont::Normal };
    case headline:
        return { 13, QFont::DemiBold };
    case body:
        return { 13, QFont::Normal };
    case callout:
        return { 12, QFont::Normal };
    case subheadline:
        return { 11, QFont::Normal };
    case footnote:
        return { 10, QFont::Normal };
    case caption:
        return { 10, QFont::Normal };
    }
    return { 13, QFont::Normal };
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

namespace Theme {

QFont font(TextStyle style)
{
    const StyleMetrics m = metrics(style);
    QFont font = QApplication::font();
    font.setPixelSize(m.pixelSize);
    font.setWeight(m.weight);
    return font;
}

void setTextStyle(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight)
{
    QFont f = font(style);
    if (weight)
        f.setWeight(*weight);
    widget->setFont(f);
}

QColor secondaryColor()
{
    QColor color = QApplication::palette().color(QPalette::WindowText);
    color.setAlphaF(0.5);
    return color;
}

QColor accentColor()
{
    return QColor(0, 122, 255);
}

QColor greenColor()
{
    return QColor(40, 205, 65);
}

QColor redColor()
{
    return QColor(255, 59, 48);
}

QColor yellowColor()
{
    return QColor(255, 204, 0);
}

QColor tint(const QColor &color, qreal opacity)
{
    QColor tinted = color;
    tinted.setAlphaF(opacity);
    return tinted;
}

void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setButtonStyle(QAbstractButton *button, ButtonStyle style, bool large)
{
    QFont font = Theme::font(TextStyle::body);
    button->setFont(font);
    const QString padding = large ? QStringLiteral("6px 16px") : QStringLiteral("3px 10px");
    const int minHeight = large ? 28 : 20;
    const QColor accent = accentColor();
    const QColor pressed = accent.darker(120);
    const QColor border = tint(QApplication::palette().color(QPalette::WindowText), 0.25);

    QString sheet;
    switch (style) {
    case ButtonStyle::prominent:
        sheet = QStringLiteral("QAbstractButton { background-color: %1; color: white; border: none;"
                               " border-radius: 6px; padding: %2; min-height: %3px; }"
                               "QAbstractButton:pressed { background-color: %4; }"
                               "QAbstractButton:disabled { background-color: %5; color: %6; }")
                    .arg(cssColor(accent), padding)
                    .arg(minHeight)
                    .arg(cssColor(pressed), cssColor(tint(secondaryColor(), 0.2)),
                        cssColor(secondaryColor()));
        break;
    case ButtonStyle::bordered:
        sheet = QStringLiteral("QAbstractButton { background-color: palette(button);"
                               " border: 1px solid %1; border-radius: 6px; padding: %2;"
                               " min-height: %3px; }"
                               "QAbstractButton:pressed { background-color: palette(midlight); }"
                               "QAbstractButton:disabled { color: %4; }")
                    .arg(cssColor(border), padding)
                    .arg(minHeight)
                    .arg(cssColor(secondaryColor()));
        break;
    case ButtonStyle::plain:
        sheet = QStringLiteral("QAbstractButton { background: transparent; border: none;"
                               " padding: 0px; text-align: left; }"
                               "QAbstractButton:disabled { color: %1; }")
                    .arg(cssColor(secondaryColor()));
        break;
    case ButtonStyle::link:
        sheet = QStringLiteral("QAbstractButton { background: transparent; border: none;"
                               " padding: 0px; color: %1; text-align: left; }"
                               "QAbstractButton:pressed { color: %2; }")
                    .arg(cssColor(accent), cssColor(pressed));
        button->setCursor(Qt::PointingHandCursor);
        break;
    }
    button->setStyleSheet(sheet);
}

QFont codeFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(metrics(TextStyle::caption).pixelSize);
    return font;
}

void setCodeTextStyle(QPlainTextEdit *view)
{
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFont(codeFont());
    view->setFrameShape(QFrame::NoFrame);
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

void enableTextSelection(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextBrowserInteraction | Qt::TextSelectableByKeyboard);
}

void enableTextSelection(QWidget *root)
{
    if (auto *label = qobject_cast<QLabel *>(root))
        enableTextSelection(label);
    const auto labels = root->findChildren<QLabel *>();
    for (QLabel *label : labels)
        enableTextSelection(label);
}

} // namespace Theme

CodeBox::CodeBox(QWidget *content, QWidget *parent)
    : QFrame(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(content);
}

void CodeBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards keeps the 1-point border crisp and inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, cornerRadius, cornerRadius);
    painter.fillPath(path, palette().color(QPalette::Base));
    QColor border = Theme::secondaryColor();
    border.setAlphaF(border.alphaF() * borderOpacity);
    painter.setPen(QPen(border, 1.0));
    painter.drawPath(path);
}

} // namespace qora
