#include "QORAEngine/Views/Common/Controls.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFontMetrics>
#include <QShortcut>
#include <QVBoxLayout>

namespace qora {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

bool openWebPage(const QUrl &url)
{
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

namespace {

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

void onEachAppearance(QWidget *widget, std::function<void()> action)
{
    new AppearanceHook(widget, std::move(action));
}

QPushButton *largeButton(
    const QString &text, Theme::ButtonStyle style, std::function<void()> action, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    Theme::setButtonStyle(button, style, true);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (const std::function<void()> copy = action)
            copy();
    });
    return button;
}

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

WrappingLabel::Shape WrappingLabel::shape() const
{
    return { text(), font(), contentsMargins(), minimumSize(), margin(), indent(), logicalDpiY(),
        alignment(), textFormat(), wordWrap() };
}

int WrappingLabel::heightForWidth(int width) const
{
    if (!wordWrap())
        return QLabel::heightForWidth(width);
    Shape now = shape();
    if (!(now == m_shape)) {
        m_shape = std::move(now);
        m_remembered = 0;
        m_oldest = 0;
    }
    for (int i = 0; i < m_remembered; ++i)
        if (m_heights[i].first == width)
            return m_heights[i].second;
    const int height = QLabel::heightForWidth(width);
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

void BulletLabel::changeEvent(QEvent *event)
{
    WrappingLabel::changeEvent(event);
    // The indent is measured in the label's font.
    if (event->type() == QEvent::FontChange)
        render();
}

void BulletLabel::render()
{
    const QFontMetrics metrics(font());
    const int indent = metrics.horizontalAdvance(QChar(0x2022)) + signSpacing;
    // The space after the sign is stretched to the spacing, so that the first line's text starts
    // where the hanging indent puts the others.
    const int stretch = signSpacing - metrics.horizontalAdvance(u' ');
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
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] { openWebPage(m_target()); });
}

LinkButton::LinkButton(const QString &label, const QUrl &target, QWidget *parent)
    : LinkButton(label, std::function<QUrl()>([target] { return target; }), parent)
{
}

} // namespace qora
