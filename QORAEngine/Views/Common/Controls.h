#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTextDocument;

namespace qora {

/// Whether `url` is a web address (http or https with a host): the only kind the screens open.
bool isWebAddress(const QUrl &url);
/// Opens a web page in the default browser through QDesktopServices::openUrl; anything that is not
/// a web address (a file, an application, a script) is never handed on. Returns whether it was.
bool openWebPage(const QUrl &url);

/// Runs `action` each time `widget` comes on screen: when it is first shown and again whenever it
/// is shown after a hide (a navigation push over its screen and the back control). Shows that the
/// window system causes (un-minimising) do not count. The hook lives as long as the widget.
void onEachAppearance(QWidget *widget, std::function<void()> action);

/// A large push button of `style` that Return does not press unless it is made the default action,
/// calling `action` when clicked. The action is called through a copy, so that it may replace the
/// screen that holds the button.
QPushButton *largeButton(const QString &text, Theme::ButtonStyle style,
    std::function<void()> action, QWidget *parent = nullptr);

/// Makes `button` the default action of its window: Return and Enter press it wherever the focus
/// is, while the button is shown and enabled (the screen under a pushed one does not react).
void makeDefaultAction(QPushButton *button);

/// A configured text as a button title shows it: Qt reads "&" as a mnemonic marker, so each one is
/// doubled to be shown as it stands.
QString verbatimButtonTitle(const QString &text);

/**
 * A label that wraps its text and measures it once per width: laying a screen out asks each
 * wrapped label for its size hints and its height at a few widths again and again, and a label
 * would shape its whole text anew for each question, and once more to go back to the width it is
 * drawn at. This one keeps its answers for as long as its text, font, format and margins stay as
 * they are, and a label that draws through a text document (rich or selectable text) measures in
 * a document of its own, which keeps its last layout, so the drawn one is never disturbed. The
 * answers are the label's own. Main thread only.
 */
class WrappingLabel : public QLabel {
    Q_OBJECT

public:
    explicit WrappingLabel(QWidget *parent = nullptr);
    ~WrappingLabel() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    // Everything of the label that its measures depend on.
    struct Shape {
        QString text;
        QFont font;
        QMargins margins;
        QSize minimum;
        QSizePolicy policy;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        int dpi = 0;
        Qt::Alignment alignment;
        Qt::TextFormat format = Qt::AutoText;
        Qt::TextInteractionFlags interaction;
        bool wraps = false;
        bool operator==(const Shape &) const = default;
    };
    Shape shape() const;
    /// Forgets the answers when the label has changed since they were given.
    void follow() const;
    /// Whether the label draws through a text document, and so is measured in one.
    bool usesDocument() const;
    /// The label's size for a width (-1: its natural width), as the label itself works it out.
    QSize measure(int width) const;

    static constexpr int rememberedWidths = 4;
    mutable Shape m_shape;
    mutable std::unique_ptr<QTextDocument> m_document;
    mutable std::optional<QSize> m_sizeHint;
    mutable std::optional<QSize> m_minimumSizeHint;
    mutable std::array<std::pair<int, int>, rememberedWidths> m_heights {}; // width, height
    mutable int m_remembered = 0;
    mutable int m_oldest = 0;
};

/// A wrapping, selectable label that shows its text exactly as given (nothing is interpreted).
class SelectableLabel : public WrappingLabel {
    Q_OBJECT

public:
    explicit SelectableLabel(const QString &text = {}, QWidget *parent = nullptr);
};

/**
 * A note set apart from the text around it: selectable callout text, 10 points in from the edges
 * of a rounded box tinted with `color` at `fillOpacity`, outlined in it at `outlineOpacity`.
 */
class NoticeBox : public QFrame {
    Q_OBJECT

public:
    NoticeBox(const QString &text, const QColor &color, qreal fillOpacity, qreal outlineOpacity,
        QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_fill;
    QColor m_outline;
};

/**
 * One item of a bulleted list: the bullet sign "•" in the secondary colour, 8 points of space,
 * then the item's text exactly as given, wrapping with a hanging indent so that every line starts
 * after the sign. Sign and text are one text, so that assistive technology reads the item as one
 * and a copy keeps the sign. Selectable like every label. Main thread only.
 */
class BulletLabel : public WrappingLabel {
    Q_OBJECT

public:
    explicit BulletLabel(const QString &item, QWidget *parent = nullptr);

    /// The item's text, without the sign.
    QString item() const { return m_item; }

    static constexpr int signSpacing = 8;

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();

    QString m_item;
};

/**
 * A link control: its label drawn in the accent colour, opening its target in the default browser
 * through openWebPage() when activated. The target is read at each activation, so a
 * link can follow a value that may change (the product configuration). Main thread only.
 */
class LinkButton : public QPushButton {
    Q_OBJECT

public:
    LinkButton(const QString &label, std::function<QUrl()> target, QWidget *parent = nullptr);
    LinkButton(const QString &label, const QUrl &target, QWidget *parent = nullptr);

    QUrl target() const { return m_target(); }

private:
    std::function<QUrl()> m_target;
};

} // namespace qora
