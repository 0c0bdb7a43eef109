#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>

#include <QList>
#include <QString>

#include <optional>

class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QWidget;

namespace qora {

/**
 * The one place for the application's look: the text styles, the colours, the control styles and
 * the code-box look that every screen shares. Sizes follow the Mac's points one to one (a window of
 * 720 points is 720 pixels at scale 1). Main thread only.
 */
namespace Theme {

enum class TextStyle {
    largeTitle,
    title2,
    headline, // body size, semibold
    body,
    callout,
    subheadline,
    footnote,
    caption,
};

/// The application font at the style's size (and weight, for the headline style).
QFont font(TextStyle style);
/// Sets the style's font on `widget`; `weight` overrides the style's own.
void setTextStyle(
    QWidget *widget, TextStyle style, std::optional<QFont::Weight> weight = std::nullopt);

/// The dimmed foreground of secondary text, derived from the palette so dark windows work too.
/// Translucent; it stays legible (4.5:1) on the window, the text background and the light tints.
QColor secondaryColor();
/// The fill of prominent controls and selected marks, under white text (4.5:1). On a light window
/// it is also legible as text; for text and links on any window use linkColor().
QColor accentColor();
/// The colour of links and accent-coloured text: legible (4.5:1) on the window and the text
/// background of the current palette, light or dark.
QColor linkColor();
/// The Mac's status colours, for fills and tints. Too light to carry text or a mark on the window.
QColor greenColor();
QColor redColor();
QColor yellowColor();
/// Green and red for text and marks (added lines, error texts, ✓ and ✗): legible (4.5:1) on the
/// window and the text background of the current palette, light or dark.
QColor greenTextColor();
QColor redTextColor();
/// A translucent background tint of `color`.
QColor tint(const QColor &color, qreal opacity = 0.12);

/// The fills the screens lay under text, besides the window and the text background (translucent,
/// over the window): the score card's, the build-intent card's (the Mac's quaternary fill), the
/// segmented control's track and the selection behind selected text and rows.
QColor cardFill();
QColor quaternaryFill();
QColor segmentTrackFill();
QColor selectionColor();
/// The outline of the chosen segment, which tells it from the others (3:1 on the track).
QColor chosenSegmentOutline();
/// Gives a list the Mac's selection colours: the selected rows keep legible text.
void setSelectionColours(QWidget *widget);
/// Paints the whole of `widget` as a rounded panel: `fill` inside and, when `outline` is valid, a
/// 1-point outline drawn just inside the edge. For paintEvent().
void paintRoundedPanel(
    QWidget *widget, qreal radius, const QColor &fill, const QColor &outline = {});
/// Sets the text colour of a label or any widget that draws with the window-text role.
void setForeground(QWidget *widget, const QColor &color);

/// Gives the application's palette the theme's link colour: rich text (every formatted label)
/// draws its links in the application palette's link colour, never in a label's own. Call once
/// the application object exists, and again after the palette changes.
void applyToApplication();

/// `color` as a style-sheet colour, alpha included.
QString cssColor(const QColor &color);

/// The contrast ratio of text in `foreground` on `background` after WCAG 2 (1 to 21): a
/// translucent foreground is first laid over the (opaque) background.
qreal contrastRatio(const QColor &foreground, const QColor &background);

/// One colour of the theme on a background it is drawn on, and the contrast it needs there.
struct ColourPair {
    QString use;
    QColor foreground;
    QColor background;
    qreal minimum = 4.5; // text; a mark whose meaning its text also says needs 3
};
/// Every colour that the screens draw, text, links, list rows and marks, each on the backgrounds
/// it is drawn on, for the current palette. Disabled controls are left out: their dimmed text
/// says that they cannot be used.
QList<ColourPair> colourPairs();

/// Control styles named by the screens. `prominent`: filled, accent coloured; `bordered`: outlined;
/// `plain`: the label alone; `link`: accent-coloured text that reads as a link; `toolbar`: a
/// borderless control of a window's toolbar, link-coloured, with a faint background under the
/// pointer. Every style shows where the keyboard focus is.
enum class ButtonStyle {
    prominent,
    bordered,
    plain,
    link,
    toolbar,
};
/// `large` is the platform's large control size.
void setButtonStyle(QAbstractButton *button, ButtonStyle style, bool large = false);

/// Monospaced text of caption size, the text of every code box.
QFont codeFont();
/// Readies a plain-text view to sit inside a code box: read-only, selectable with the mouse and
/// without a caret, code font, no frame; it takes the focus when clicked, never by Tab.
void setCodeTextStyle(QPlainTextEdit *view);

/// Makes a label's text selectable and copyable with the mouse (links stay clickable) and gives
/// its selection the Mac's colours. The label never takes the keyboard focus nor shows a caret, so
/// Tab goes from control to control; starting a selection in one label clears the selection of the
/// last one.
void enableTextSelection(QLabel *label);
/// Does the same for every label inside `root`, `root` included.
void enableTextSelection(QWidget *root);

} // namespace Theme

/**
 * The shared look of the log, diff and command boxes: the text-background colour inside a rounded
 * rectangle of radius 6 with a 1-point border in the secondary colour at 30 % opacity.
 */
class CodeBox : public QFrame {
    Q_OBJECT

public:
    /// Takes ownership of `content` (typically a view readied with Theme::setCodeTextStyle).
    explicit CodeBox(QWidget *content, QWidget *parent = nullptr);

    static constexpr qreal cornerRadius = 6.0;
    static constexpr qreal borderOpacity = 0.3;

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace qora
