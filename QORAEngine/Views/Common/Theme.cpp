/*
 * Derives the look of the views from the application palette: colours, text styles, button style
 * sheets, panel painting and text selection. Colours that differ between light and dark are worked
 * out at each call from the palette in force, so what a setter has written into a widget's palette
 * or style sheet stays as it was until the setter runs again. `colourPairs()` lists foregrounds
 * and backgrounds through the same colour functions that the setters use, and `contrastRatio()`
 * measures such a pair. Two things outlive a call: the fixed-pitch font, chosen once, and the
 * tracker that remembers the last pressed label. The application object must exist before any of
 * the palette or font functions is called.
 */
#include "QORAEngine/Views/Common/Theme.h"

#include "QORAEngine/Views/Common/Accessibility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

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
    // Without a default case the compiler can warn when a new text style has no metrics here.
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
    // Reached only by a value outside the enumerators; it gets the body metrics.
    return { 13, QFont::Normal };
}

// Judges by the window colour itself, not by a system setting, so it also follows a palette set by
// the application. Lightness runs from 0 to 255: a window of (50, 50, 50) has 50 and counts as
// dark, one of (236, 236, 236) counts as light.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor composite(const QColor &foreground, const QColor &background)
{
    const QColor top = foreground.toRgb();
    const QColor bottom = background.toRgb();
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// Relative luminance after WCAG 2.
qreal luminance(const QColor &color)
{
    // Undoes the sRGB encoding, since the luminance weights apply to linear light. The curve is a
    // straight line near black and a power above it.
    const auto linear
        = [](qreal c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    // The weights add up to 1, so white has luminance 1 and black 0. Alpha plays no part:
    // translucent colours go through `composite` first.
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
        + 0.0722 * linear(rgb.blueF());
}

// A factor of 120 divides the HSV value by 1.2, so the strongest channel goes from 210 to about
// 175.
QColor pressedAccentColor()
{
    return Theme::accentColor().darker(120);
}

QColor pressedLinkColor()
{
    // Pressing deepens the link on a light window and brightens it on a dark one.
    return isDark(QApplication::palette()) ? QColor(128, 189, 255) : Theme::linkColor().darker(120);
}

// The ring of a prominent button lies on the accent fill. On a light window the link colour, which
// the other rings use, equals that fill and would not show, hence a lighter blue of its own.
QColor prominentFocusColor()
{
    return QColor(128, 184, 255);
}

// A trace of the text colour darkens a light window and brightens a dark one, so one formula
// serves both. The pressed state uses twice the strength.
QColor hoverColor()
{
    return Theme::tint(QApplication::palette().color(QPalette::WindowText), 0.06);
}

QColor pressedColor()
{
    return Theme::tint(QApplication::palette().color(QPalette::WindowText), 0.12);
}

// Selected text keeps the colour of ordinary window text; `selectionColor()` is chosen to be
// readable behind it.
QColor selectionTextColor()
{
    return QApplication::palette().color(QPalette::WindowText);
}

// One selection at a time, as in a Mac window: pressing in a label clears the selection that
// another label still shows (without the focus, nothing else would).
class SelectionTracker : public QObject {
public:
    static SelectionTracker *instance()
    {
        // The tracker belongs to the application object and is deleted with it. The guarded
        // pointer then turns null, so a later application object in the same process gets a new
        // tracker instead of a dangling one.
        static QPointer<SelectionTracker> tracker;
        if (!tracker)
            tracker = new SelectionTracker(qApp);
        return tracker;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt delivers the second press of a double click as its own event type, and that press
        // selects a word, so both types count.
        if (event->type() == QEvent::MouseButtonPress
            || event->type() == QEvent::MouseButtonDblClick) {
            auto *label = qobject_cast<QLabel *>(watched);
            // Pressing again in the same label is left to the label, which handles its own
            // selection. The guarded pointer is null when the earlier label has been deleted.
            if (m_last && m_last != label && m_last->hasSelectedText())
                m_last->setSelection(0, 0);
            m_last = label;
        }
        // The event is only observed: the base class returns false, so the label still receives
        // the press and can begin its selection.
        return QObject::eventFilter(watched, event);
    }

private:
    using QObject::QObject;
    QPointer<QLabel> m_last;
};

} // namespace

namespace Theme {

// Writes a colour for a style sheet with its alpha as a fraction: the accent colour becomes
// "rgba(0, 100, 210, 1.000)".
QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QFont font(TextStyle style)
{
    const StyleMetrics m = metrics(style);
    // Starting from the application font keeps its family; only size and weight are replaced. A
    // size in pixels does not vary with the screen's reported dots per inch.
    QFont font = QApplication::font();
    font.setPixelSize(m.pixelSize);
    font.setWeight(m.weight);
    return font;
}

// A given weight replaces the style's own, as for a large title in demi-bold.
void setTextStyle(QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight)
{
    QFont f = font(style);
    if (weight)
        f.setWeight(*weight);
    widget->setFont(f);
}

QColor secondaryColor()
{
    // The Mac's secondary label is the text colour at half strength; a little more keeps it at
    // 4.5:1 on the window, the text background and the status tints.
    const QPalette palette = QApplication::palette();
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(isDark(palette) ? 0.72 : 0.6);
    return color;
}

QColor accentColor()
{
    return QColor(0, 100, 210);
}

QColor linkColor()
{
    // On a light window links and the accent are the same blue; a dark window needs a lighter one
    // to stay readable.
    return isDark(QApplication::palette()) ? QColor(77, 163, 255) : accentColor();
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

// Text and marks use this rather than `greenColor()`: a darker green on a light window, a bright
// one on a dark window.
QColor greenTextColor()
{
    return isDark(QApplication::palette()) ? QColor(48, 209, 88) : QColor(0, 125, 50);
}

QColor redTextColor()
{
    return isDark(QApplication::palette()) ? QColor(255, 110, 100) : QColor(196, 43, 28);
}

QColor cardFill()
{
    // `tint` replaces the alpha, so the secondary colour's own alpha is multiplied in by hand: 0.6
    // × 0.08 = 0.048 on a light window, 0.72 × 0.08 = 0.0576 on a dark one.
    return tint(secondaryColor(), secondaryColor().alphaF() * 0.08);
}

QColor quaternaryFill()
{
    return tint(QApplication::palette().color(QPalette::WindowText), 0.05);
}

QColor segmentTrackFill()
{
    return tint(QApplication::palette().color(QPalette::WindowText), 0.08);
}

QColor chosenSegmentOutline()
{
    return tint(QApplication::palette().color(QPalette::WindowText), 0.5);
}

// The Mac's selected-text background keeps the text in its own colour.
QColor selectionColor()
{
    return isDark(QApplication::palette()) ? QColor(63, 99, 139) : QColor(179, 215, 255);
}

void setSelectionColours(QWidget *widget)
{
    // Starts from the widget's present palette, so that a colour set earlier with `setForeground`
    // is kept.
    QPalette palette = widget->palette();
    // Setting both groups alike keeps the selection's look when the window stops being the active
    // one.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Highlight, selectionColor());
        palette.setColor(group, QPalette::HighlightedText, selectionTextColor());
    }
    widget->setPalette(palette);
}

// Sets the alpha and does not scale it: `tint(secondaryColor(), 0.2)` has an alpha of 0.2 whatever
// the secondary colour's alpha was.
QColor tint(const QColor &color, qreal opacity)
{
    QColor tinted = color;
    tinted.setAlphaF(opacity);
    return tinted;
}

// Opens a painter on the widget, so it may be called only from that widget's paint event and while
// no other painter is active on it. An invalid outline colour means no outline.
void paintRoundedPanel(QWidget *widget, qreal radius, const QColor &fill, const QColor &outline)
{
    QPainter painter(widget);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box(widget->rect());
    // Half a pixel inwards keeps a 1-point outline crisp and inside the widget.
    if (outline.isValid())
        box.adjust(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    // The fill comes first, because the inner half of the outline overlaps it and has to stay on
    // top.
    painter.fillPath(path, fill);
    if (outline.isValid()) {
        painter.setPen(QPen(outline, 1.0));
        painter.drawPath(path);
    }
}

// Different widgets draw their text with different palette roles: labels with WindowText, editors
// with Text, buttons with ButtonText. Setting all three, in every colour group, lets one call
// serve them all. A text colour in a widget's style sheet still takes precedence.
void setForeground(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// Gives links in rich text the theme's colour, visited or not. The colour is fixed at the time of
// the call and does not follow a later change between light and dark.
void applyToApplication()
{
    QPalette palette = QApplication::palette();
    const QColor link = linkColor();
    palette.setColor(QPalette::Link, link);
    palette.setColor(QPalette::LinkVisited, link);
    QApplication::setPalette(palette);
}

// Works for a translucent foreground by laying it over the background first; the background must
// be opaque. The order of light and dark does not matter: black on white gives (1 + 0.05) / (0 +
// 0.05) = 21, and two equal colours give 1.
qreal contrastRatio(const QColor &foreground, const QColor &background)
{
    const QColor opaque = background.toRgb();
    const qreal a = luminance(composite(foreground, opaque));
    const qreal b = luminance(opaque);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QList<ColourPair> colourPairs()
{
    const QPalette palette = QApplication::palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::WindowText);
    const QColor secondary = secondaryColor();
    const QColor link = linkColor();
    // The card and track fills are translucent, so their contrast is measured against what they
    // look like on the window.
    const QColor card = composite(cardFill(), window);
    const QColor track = composite(segmentTrackFill(), window);
    // The minimum for symbols and outlines, which WCAG sets lower than the 4.5:1 for ordinary
    // text. Entries that name no minimum keep the default of `ColourPair`.
    constexpr qreal mark = 3.0;

    QList<ColourPair> pairs {
        { QStringLiteral("text on the window"), text, window },
        { QStringLiteral("text on the text background"), palette.color(QPalette::Text), base },
        { QStringLiteral("secondary text on the window"), secondary, window },
        { QStringLiteral("secondary text on the text background"), secondary, base },
        { QStringLiteral("link on the window"), link, window },
        { QStringLiteral("link on the text background"), link, base },
        { QStringLiteral("pressed link on the window"), pressedLinkColor(), window },
        { QStringLiteral("selected text"), selectionTextColor(), selectionColor() },
        { QStringLiteral("prominent button label"), QColor(Qt::white), accentColor() },
        { QStringLiteral("pressed prominent button label"), QColor(Qt::white),
            pressedAccentColor() },
        { QStringLiteral("bordered button label"), palette.color(QPalette::ButtonText),
            palette.color(QPalette::Button) },
        { QStringLiteral("pressed bordered button label"), palette.color(QPalette::ButtonText),
            palette.color(QPalette::Midlight) },
        { QStringLiteral("toolbar control under the pointer"), pressedLinkColor(),
            composite(hoverColor(), window) },
        { QStringLiteral("pressed toolbar control"), pressedLinkColor(),
            composite(pressedColor(), window) },
        // The rows of the log, diff and ~/.zshrc boxes, and the error texts of the sheets.
        { QStringLiteral("added line in a code box"), greenTextColor(), base },
        { QStringLiteral("selected row in a code box"), selectionTextColor(), selectionColor() },
        { QStringLiteral("error text on the window"), redTextColor(), window },
        // The report's rows.
        { QStringLiteral("✓ on the window"), greenTextColor(), window, mark },
        { QStringLiteral("✗ on the window"), redTextColor(), window, mark },
        { QStringLiteral("→ on the window"), link, window, mark },
        // The score card.
        { QStringLiteral("text on the score card"), text, card },
        { QStringLiteral("secondary text on the score card"), secondary, card },
        { QStringLiteral("chosen score"), QColor(Qt::white), accentColor() },
        { QStringLiteral("thanks badge on the score card"), greenTextColor(), card, mark },
        { QStringLiteral("dismiss on the score card"), palette.color(QPalette::ButtonText), card },
        // The build-intent card.
        { QStringLiteral("text on the build-intent card"), text,
            composite(quaternaryFill(), window) },
        { QStringLiteral("secondary text on the build-intent card"), secondary,
            composite(quaternaryFill(), window) },
        // The two-choice control of the diff sheet.
        { QStringLiteral("segment label"), text, track },
        { QStringLiteral("chosen segment label"), text, base },
        { QStringLiteral("chosen segment outline"), chosenSegmentOutline(), track, mark },
        // The radio marks of the Java version rows and the option lists.
        { QStringLiteral("chosen radio mark"), link, window, mark },
        { QStringLiteral("radio mark"), secondary, window, mark },
    };
    // The notes set apart in a tinted box (the legacy warning, the offer's notice), at the tints
    // the screens use; their text is the primary one.
    const std::tuple<const char *, QColor, qreal> tints[] = {
        { "yellow", yellowColor(), 0.15 },
        { "accent", accentColor(), 0.10 },
    };
    // The opacities are repeated here by hand, so a screen that changes its tint needs the same
    // change in this table. On a white window yellow at 0.15 gives about (255, 247, 217).
    for (const auto &[name, color, opacity] : tints)
        pairs.append({ QStringLiteral("text on the %1 tint").arg(QLatin1String(name)), text,
            composite(tint(color, opacity), window) });
    return pairs;
}

// Replaces the button's font and whole style sheet. Most colours are written into the sheet as
// numbers, so a palette change shows only after another call; `palette(...)` entries are looked up
// by Qt. `large` affects only the framed styles, prominent and bordered. The link style also sets
// a cursor and an accessibility role, which a later call with another style leaves in place.
void setButtonStyle(QAbstractButton *button, ButtonStyle style, bool large)
{
    QFont font = Theme::font(TextStyle::body);
    // The sheets below name no family, size or weight, so this font stays in force.
    button->setFont(font);
    // Each style keeps a transparent border of the focus ring's width, so that the ring changes
    // no size when the focus arrives.
    const int minHeight = large ? 28 : 20;
    const QString framedPadding = large ? QStringLiteral("4px 14px") : QStringLiteral("1px 8px");
    const QColor accent = accentColor();
    const QColor border = tint(QApplication::palette().color(QPalette::WindowText), 0.25);
    const QColor ring = tint(linkColor(), 0.7);

    QString sheet;
    switch (style) {
    case ButtonStyle::prominent:
        // Each `arg` call fills the lowest placeholders left: the first takes %1 and %2, the
        // number %3, the last %4 to %7. Keep the order of the arguments when editing the sheet.
        // The disabled rule comes last because, among rules of equal weight, the later one wins.
        sheet = QStringLiteral("QAbstractButton { background-color: %1; color: white;"
                               " border: 2px solid transparent; border-radius: 6px; padding: %2;"
                               " min-height: %3px; }"
                               "QAbstractButton:focus { border-color: %4; }"
                               "QAbstractButton:pressed { background-color: %5; }"
                               "QAbstractButton:disabled { background-color: %6; color: %7; }")
                    .arg(cssColor(accent), framedPadding)
                    .arg(minHeight)
                    .arg(cssColor(prominentFocusColor()), cssColor(pressedAccentColor()),
                        cssColor(tint(secondaryColor(), 0.2)), cssColor(secondaryColor()));
        break;
    case ButtonStyle::bordered:
        // Without the focus the button has a 1-pixel border and a 1-pixel margin; with it, a
        // 2-pixel border and no margin. Both take 2 pixels on each side, so the label does not
        // move.
        sheet = QStringLiteral("QAbstractButton { background-color: palette(button);"
                               " border: 2px solid transparent; border-radius: 6px; padding: %1;"
                               " min-height: %2px; }"
                               "QAbstractButton:!focus { border: 1px solid %3; margin: 1px; }"
                               "QAbstractButton:focus { border-color: %4; }"
                               "QAbstractButton:pressed { background-color: palette(midlight); }"
                               "QAbstractButton:disabled { color: %5; }")
                    .arg(framedPadding)
                    .arg(minHeight)
                    .arg(cssColor(border), cssColor(ring), cssColor(secondaryColor()));
        break;
    case ButtonStyle::plain:
        // A label alone shows the focus as an underline: a ring would move its text out of line.
        sheet = QStringLiteral("QAbstractButton { background: transparent; border: none;"
                               " padding: 0px; text-align: left; }"
                               "QAbstractButton:focus { text-decoration: underline; }"
                               "QAbstractButton:disabled { color: %1; }")
                    .arg(cssColor(secondaryColor()));
        break;
    case ButtonStyle::link:
        sheet = QStringLiteral("QAbstractButton { background: transparent; border: none;"
                               " padding: 0px; color: %1; text-align: left; }"
                               "QAbstractButton:focus { text-decoration: underline; }"
                               "QAbstractButton:pressed { color: %2; }")
                    .arg(cssColor(linkColor()), cssColor(pressedLinkColor()));
        button->setCursor(Qt::PointingHandCursor);
        // The widget is a button by class; the role makes assistive technology announce it as a
        // link.
        Accessibility::setRole(button, QAccessible::Link);
        break;
    case ButtonStyle::toolbar:
        // A pressed button is usually also under the pointer and matches both rules, so the
        // pressed rule has to follow the hover rule for its stronger background to show.
        sheet = QStringLiteral("QAbstractButton { background: transparent;"
                               " border: 1px solid transparent; border-radius: 5px;"
                               " padding: 2px 4px 2px 2px; color: %1; }"
                               "QAbstractButton:hover { background-color: %2; color: %3; }"
                               "QAbstractButton:pressed { background-color: %4; color: %3; }"
                               "QAbstractButton:focus { border-color: %5; }")
                    .arg(cssColor(linkColor()), cssColor(hoverColor()),
                        cssColor(pressedLinkColor()), cssColor(pressedColor()), cssColor(ring));
        break;
    }
    // Set once, after the choice, because each new sheet makes Qt restyle the widget.
    button->setStyleSheet(sheet);
}

namespace {

// Asks about the font the system really matched. `QFont::fixedPitch()` would only repeat what was
// requested.
bool isFixedPitch(const QFont &font)
{
    return QFontInfo(font).fixedPitch();
}

// The system's fixed font when the font system reports it as fixed pitch. Some "monospace" fonts
// are not (Noto Sans Mono has glyphs of two widths): then the first well-known family, else any
// installed family, that is; the system's font where none is.
QFont fixedPitchFont()
{
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (isFixedPitch(system))
        return system;
    QStringList candidates { QStringLiteral("SF Mono"), QStringLiteral("Menlo"),
        QStringLiteral("Monaco"), QStringLiteral("DejaVu Sans Mono"),
        QStringLiteral("Liberation Mono"), QStringLiteral("Noto Mono"),
        QStringLiteral("Courier New") };
    // The installed families follow the well-known ones, so they are tried only when none of those
    // fits.
    candidates += QFontDatabase::families();
    for (const QString &family : std::as_const(candidates)) {
        // Qt replaces a missing family with another one, and the pitch test would then judge the
        // substitute.
        if (!QFontDatabase::hasFamily(family))
            continue;
        // A copy of the system font changes only the family and keeps its other attributes.
        QFont font = system;
        font.setFamilies({ family });
        if (isFixedPitch(font))
            return font;
    }
    return system;
}

} // namespace

QFont codeFont()
{
    // Chosen once per run; the fallback asks the font system about every family.
    static const QFont fixed = fixedPitchFont();
    QFont font = fixed;
    // The size is set on the copy, so the shared font stays as it was chosen.
    font.setPixelSize(metrics(TextStyle::caption).pixelSize);
    return font;
}

void setCodeTextStyle(QPlainTextEdit *view)
{
    view->setReadOnly(true);
    // Selectable with the mouse, no caret; a click gives it the focus for copying and scrolling
    // by keyboard, while Tab passes it by.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse);
    view->setFocusPolicy(Qt::ClickFocus);
    // Should the box have the focus after a click, Tab moves on to the next control.
    view->setTabChangesFocus(true);
    view->setFont(codeFont());
    view->setFrameShape(QFrame::NoFrame);
    // Frame and background are both switched off so that a panel painted by the parent, such as a
    // `CodeBox`, shows through behind the text.
    view->viewport()->setAutoFillBackground(false);
    view->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
}

// Looks at the label's text and format as they are now: a label that gains its first link later
// needs another call to become a Tab stop. Calling it twice is harmless, since installing the same
// event filter again does not add a second one.
void enableTextSelection(QLabel *label)
{
    label->setTextInteractionFlags(
        Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // After the flags: setting them picks a focus policy of its own. Only links are stops.
    const bool links = label->textFormat() != Qt::PlainText
        && label->text().contains(QLatin1String("<a "), Qt::CaseInsensitive);
    label->setFocusPolicy(links ? Qt::TabFocus : Qt::NoFocus);
    setSelectionColours(label);
    label->installEventFilter(SelectionTracker::instance());
}

void enableTextSelection(QWidget *root)
{
    // `findChildren` leaves out the root itself, so a root that is a label is handled here. The
    // `QLabel` overload is chosen, so this is no recursion.
    if (auto *label = qobject_cast<QLabel *>(root))
        enableTextSelection(label);
    // Covers labels at any depth, but only those that exist now; labels added later need their own
    // call.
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
    // The layout makes the box the parent of the content, which is then deleted with it.
    layout->addWidget(content);
}

// The base class is not called, so the rounded panel is all the box paints; the content paints
// itself on top.
void CodeBox::paintEvent(QPaintEvent *)
{
    QColor border = Theme::secondaryColor();
    // Scales the alpha the secondary colour already has, so the outline is fainter than secondary
    // text on light and dark windows alike.
    border.setAlphaF(border.alphaF() * borderOpacity);
    Theme::paintRoundedPanel(this, cornerRadius, palette().color(QPalette::Base), border);
}

} // namespace qora
