/*
 * Builds the screens' shared controls: opening web pages, buttons with actions, text labels that
 * cache their measurements, notice boxes, bullets and link buttons. Link clicks pass through one
 * check, so only http and https addresses with a host reach the desktop. The labels share a base
 * that compares its present properties with those of the last measurement before it answers a size
 * question, and drops its cached sizes and private document when they differ. Callbacks and helper
 * objects are tied to the widget they serve through Qt parenting, so they end with it.
 */
#include "QORAEngine/Views/Common/Controls.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QShortcut>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace qora {

// The host test turns away addresses such as "https:page", which have the right scheme but name no
// server.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

// False means either that the address was refused or that the desktop could not open it.
bool openWebPage(const QUrl &url)
{
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

namespace {

// Filters the events of its own parent, whose child it is, so it is deleted with the widget. The
// action runs before the widget handles the show event itself, and the event then goes on as
// usual.
class AppearanceHook : public QObject {
public:
    AppearanceHook(QWidget *widget, std::function<void()> action)
        : QObject(widget)
        , m_action(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous())
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

// A widget that is already visible does not trigger the action now; the first run comes with its
// next show.
void onEachAppearance(QWidget *widget, std::function<void()> action)
{
    new AppearanceHook(widget, std::move(action));
}

QPushButton *largeButton(
    const QString &text, Theme::ButtonStyle style, std::function<void()> action, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    Theme::setButtonStyle(button, style, true);
    // In a dialog, an auto-default button becomes the one Return presses once it has the focus.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        // An empty action tests false here, so the click does nothing instead of throwing.
        if (const std::function<void()> copy = action)
            copy();
    });
    return button;
}

// The default flag acts only in dialogs; the shortcuts cover other windows too. Keep one such
// button active per window and call this once for it: with two matching shortcuts Qt reports an
// ambiguous activation and emits no activated signal.
void makeDefaultAction(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(true);
    // Owned by the button, so that they stop matching once it is hidden (the screen under a
    // pushed one) or disabled.
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto *shortcut = new QShortcut(QKeySequence(key), button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
}

QString verbatimButtonTitle(const QString &text)
{
    QString title = text;
    title.replace(u'&', QStringLiteral("&&"));
    return title;
}

WrappingLabel::WrappingLabel(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
}

// Defined here because the header only forward-declares QTextDocument, and destroying the
// unique_ptr needs the complete type.
WrappingLabel::~WrappingLabel() = default;

// The values must stand in the order of the members of Shape. Several neighbours are plain ints,
// so a swap would still compile. A property that starts to influence measure() has to be added in
// both places, or stale sizes would survive its change.
WrappingLabel::Shape WrappingLabel::shape() const
{
    return { text(), font(), contentsMargins(), minimumSize(), sizePolicy(), margin(), indent(),
        frameWidth(), logicalDpiY(), alignment(), textFormat(), textInteractionFlags(),
        wordWrap() };
}

void WrappingLabel::follow() const
{
    Shape now = shape();
    if (now == m_shape)
        return;
    m_shape = std::move(now);
    m_document.reset();
    m_sizeHint.reset();
    m_minimumSizeHint.reset();
    // The stored heights need no clearing, since entries at or beyond this count are not read.
    m_remembered = 0;
    m_oldest = 0;
}

bool WrappingLabel::usesDocument() const
{
    // An empty label is measured by the label itself: cheap, and it may not even count as text.
    if (text().isEmpty())
        return false;
    const Qt::TextFormat format = textFormat();
    const bool rich = format == Qt::RichText || format == Qt::MarkdownText
        || (format == Qt::AutoText && Qt::mightBeRichText(text()));
    return rich
        || (textInteractionFlags()
            & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
}

// The label's own arithmetic around its text document: margin, indent and contents margins
// around the document's size, at least the minimum size.
QSize WrappingLabel::measure(int width) const
{
    // This also lifts the -1 that asks for the natural width: with a minimum width of 120,
    // measure(-1) lays out for 120.
    if (minimumWidth() > 0)
        width = std::max(width, minimumWidth());
    const QMargins margins = contentsMargins();
    const QSize contentsMargin(margins.left() + margins.right(), margins.top() + margins.bottom());
    int hextra = 2 * margin();
    int vextra = hextra;
    // The label keeps its wrapping among its alignment flags and hands both to its document.
    Qt::Alignment flags = alignment();
    if (wordWrap())
        flags |= Qt::Alignment(int(Qt::TextWordWrap));

    if (!m_document) {
        m_document = std::make_unique<QTextDocument>();
        m_document->setUndoRedoEnabled(false);
        m_document->setDefaultFont(font());
        const Qt::TextFormat format = textFormat();
        if (format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text())))
            m_document->setHtml(text());
        else if (format == Qt::MarkdownText)
            m_document->setMarkdown(text());
        else
            m_document->setPlainText(text());
        m_document->setUndoRedoEnabled(false);
        QTextOption option = m_document->defaultTextOption();
        option.setAlignment(flags);
        option.setWrapMode(wordWrap() ? QTextOption::WordWrap : QTextOption::ManualWrap);
        m_document->setDefaultTextOption(option);
        QTextFrameFormat frame = m_document->rootFrame()->frameFormat();
        // The document's own default margin would otherwise be counted on top of the label's
        // margin, which is added below.
        frame.setMargin(0);
        m_document->rootFrame()->setFrameFormat(frame);
    }

    const Qt::Alignment align
        = QStyle::visualAlignment(m_document->defaultTextOption().textDirection(), flags);
    int indentation = indent();
    if (indentation < 0 && frameWidth())
        indentation = fontMetrics().horizontalAdvance(u'x') - margin() * 2;
    // With the default indent of -1 and no frame nothing is added. A left-aligned, vertically
    // centred label with indent 6 grows by 6 in width and not in height.
    if (indentation > 0) {
        if ((align & Qt::AlignLeft) || (align & Qt::AlignRight))
            hextra += indentation;
        if ((align & Qt::AlignTop) || (align & Qt::AlignBottom))
            vextra += indentation;
    }

    // A layout at the width asked for stays until another width is asked for.
    const auto layOutAt = [this](qreal textWidth) {
        if (m_document->textWidth() != textWidth)
            m_document->setTextWidth(textWidth);
    };
    if (wordWrap()) {
        // For width 200, margin 4 and no other extras, the text is laid out at 192 and the 8 is
        // added back below. The clamp to 0 matters because a negative text width tells the
        // document not to wrap.
        if (width >= 0)
            layOutAt(std::max(width - hextra - contentsMargin.width(), 0));
        else
            m_document->adjustSize();
    } else {
        layOutAt(-1);
    }
    const QSizeF size = m_document->size();
    const QSize contents(qCeil(size.width()) + hextra, qCeil(size.height()) + vextra);
    return (contents + contentsMargin).expandedTo(minimumSize());
}

QSize WrappingLabel::sizeHint() const
{
    follow();
    if (!usesDocument())
        return QLabel::sizeHint();
    if (!m_sizeHint) {
        ensurePolished();
        follow(); // polishing may have changed the font
        m_sizeHint = measure(-1);
    }
    return *m_sizeHint;
}

// Width 0 breaks at every opportunity, which leaves the widest unbreakable piece as the minimum
// width; a huge width gives the height without wrapping. The size hint is taken first, because it
// polishes the label and so settles the font before the two measurements.
QSize WrappingLabel::minimumSizeHint() const
{
    follow();
    if (!usesDocument())
        return QLabel::minimumSizeHint();
    if (!m_minimumSizeHint) {
        const QSize hint = sizeHint();
        QSize minimum(measure(0).width(), measure(QWIDGETSIZE_MAX).height());
        if (hint.height() < minimum.height())
            minimum.setHeight(hint.height());
        m_minimumSizeHint = minimum;
    }
    return *m_minimumSizeHint;
}

int WrappingLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    follow();
    for (int i = 0; i < m_remembered; ++i)
        if (m_heights[i].first == width)
            return m_heights[i].second;
    const int height = usesDocument() ? measure(width).height() : QLabel::heightForWidth(width);
    // Four widths are kept and then replaced in order of arrival. After 300, 200, 100 and 50,
    // asking for 400 overwrites 300; a repeated question does not renew an entry.
    if (m_remembered < rememberedWidths) {
        m_heights[m_remembered++] = { width, height };
    } else {
        m_heights[m_oldest] = { width, height };
        m_oldest = (m_oldest + 1) % rememberedWidths;
    }
    return height;
}

SelectableLabel::SelectableLabel(const QString &text, QWidget *parent)
    : WrappingLabel(parent)
{
    // Under the default automatic format, text such as "<b>x</b>" would be rendered as markup.
    setTextFormat(Qt::PlainText);
    Theme::enableTextSelection(this);
    setText(text);
}

NoticeBox::NoticeBox(const QString &text, const QColor &color, qreal fillOpacity,
    qreal outlineOpacity, QWidget *parent)
    : QFrame(parent)
    , m_fill(Theme::tint(color, fillOpacity))
    , m_outline(Theme::tint(color, outlineOpacity))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *label = new SelectableLabel(text, this);
    Theme::setTextStyle(label, Theme::TextStyle::callout);
    layout->addWidget(label);
}

// The base class is not called, so the panel is all that is painted here; the label is a child and
// draws itself on top.
void NoticeBox::paintEvent(QPaintEvent *)
{
    Theme::paintRoundedPanel(this, 6, m_fill, m_outline);
}

BulletLabel::BulletLabel(const QString &item, QWidget *parent)
    : WrappingLabel(parent)
    , m_item(item)
{
    setTextFormat(Qt::RichText);
    Theme::enableTextSelection(this);
    render();
}

// The new text set by render() also changes the label's shape, so the sizes are measured afresh.
void BulletLabel::changeEvent(QEvent *event)
{
    WrappingLabel::changeEvent(event);
    // The indent is measured in the label's font.
    if (event->type() == QEvent::FontChange)
        render();
}

// With a sign 5 pixels wide and a space of 3, the indent is 5 + 8 = 13 and the stretch 8 - 3 = 5,
// so the first line's text starts at 5 + 3 + 5 = 13 as well.
void BulletLabel::render()
{
    const QFontMetrics metrics(font());
    const int indent = metrics.horizontalAdvance(QChar(0x2022)) + signSpacing;
    // The space after the sign is stretched to the spacing, so that the first line's text starts
    // where the hanging indent puts the others.
    const int stretch = signSpacing - metrics.horizontalAdvance(u' ');
    // The item is filled in last, because a later arg() would replace a "%1" inside the item's own
    // text. It is escaped so that its markup characters show as they are.
    setText(QStringLiteral("<p style=\"margin: 0px; margin-left: %1px; text-indent: -%1px;"
                           " white-space: pre-wrap;\"><span style=\"color: %2;\">\u2022</span>"
                           "<span style=\"letter-spacing: %3px;\"> </span>%4</p>")
                .arg(indent)
                .arg(Theme::cssColor(Theme::secondaryColor()))
                .arg(stretch)
                .arg(m_item.toHtmlEscaped()));
}

LinkButton::LinkButton(const QString &label, std::function<QUrl()> target, QWidget *parent)
    : QPushButton(label, parent)
    , m_target(std::move(target))
{
    Theme::setButtonStyle(this, Theme::ButtonStyle::link);
    setAutoDefault(false);
    // Maximum keeps the button from growing past its hint, so the clickable area does not stretch
    // across a wide layout.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] { openWebPage(m_target()); });
}

// The address is captured by value, so this link keeps the target it was built with.
LinkButton::LinkButton(const QString &label, const QUrl &target, QWidget *parent)
    : LinkButton(label, std::function<QUrl()>([target] { return target; }), parent)
{
}

} // namespace qora
