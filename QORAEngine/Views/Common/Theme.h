#pragma once

#include <QColor>
#include <QFont>
#include <QFrame>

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
QColor secondaryColor();
QColor accentColor();
QColor greenColor();
QColor redColor();
QColor yellowColor();
/// A translucent background tint of `color`.
QColor tint(const QColor &color, qreal opacity = 0.12);
/// Sets the text colour of a label or any widget that draws with the window-text role.
void setForeground(QWidget *widget, const QColor &color);

/// Control styles named by the screens. `prominent`: filled, accent coloured; `bordered`: outlined;
/// `plain`: the label alone; `link`: accent-coloured text that reads as a link.
enum class ButtonStyle {
    prominent,
    bordered,
    plain,
    link,
};
/// `large` is the platform's large control size.
void setButtonStyle(QAbstractButton *button, ButtonStyle style, bool large = false);

/// Monospaced text of caption size, the text of every code box.
QFont codeFont();
/// Readies a plain-text view to sit inside a code box: read-only, selectable, code font, no frame.
void setCodeTextStyle(QPlainTextEdit *view);

/// Makes a label's text selectable with the mouse and the keyboard (links stay clickable).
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
