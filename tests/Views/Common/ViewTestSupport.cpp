/*
 * Lets view tests observe a widget as a user would: the text and formats a label shows, the links
 * it opens, the accessibility tree, the Tab order and the colours really drawn. Label text is
 * parsed again in a QTextDocument, so tests compare what is shown and not the markup. Colours come
 * from counting the pixels of a grabbed window. The helpers that press keys or click links send
 * events through Qt, so they need a running QApplication. Opened URLs and usage events are
 * collected in objects that the test keeps and reads later.
 */
#include "tests/Views/Common/ViewTestSupport.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

namespace qora::test {

OpenedURLs::OpenedURLs()
{
    // Qt calls the handler by slot name, so open() must stay a slot that takes a QUrl. Handlers
    // are global to the process, one per scheme: keep one instance alive at a time, because a
    // second would take over and its destructor would unset the handlers for both.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
}

OpenedURLs::~OpenedURLs()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

void OpenedURLs::open(const QUrl &url)
{
    urls.append(url);
}

namespace {

// Fills the caller's document and returns its address for chaining, so the result lives only as
// long as that document. Any format other than PlainText is parsed as HTML, Qt::AutoText included.
QTextDocument *documentOf(const QLabel *label, QTextDocument &document)
{
    document.setDefaultFont(label->font());
    if (label->textFormat() == Qt::PlainText)
        document.setPlainText(label->text());
    else
        document.setHtml(label->text());
    return &document;
}

} // namespace

void PrintTo(const TextRun &run, std::ostream *os)
{
    *os << "[\"" << run.text.toStdString() << "\"" << (run.code ? " code" : "")
        << (run.bold ? " bold" : "") << (run.italic ? " italic" : "");
    if (!run.href.isEmpty())
        *os << " -> " << run.href.toStdString();
    *os << "]";
}

QString shownText(const QLabel *label)
{
    QTextDocument document;
    return documentOf(label, document)->toPlainText();
}

QLabel *visibleLabelStartingWith(QWidget *root, const QString &prefix)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        // Visibility is judged relative to `root`, so this also works when `root` itself has not
        // been shown. If several labels match, the first in findChildren order wins.
        if (label->isVisibleTo(root) && shownText(label).startsWith(prefix))
            return label;
    }
    return nullptr;
}

QList<TextRun> shownRuns(const QLabel *label)
{
    QTextDocument document;
    documentOf(label, document);
    QList<TextRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A paragraph break becomes a newline at the end of the run before it, whatever that run's
        // format. Two plain paragraphs "a" and "b" end up as the single run "a\nb"; if "b" is
        // bold, the runs are "a\n" and "b". Empty paragraphs before the first run add nothing.
        if (block != document.begin()) {
            if (!runs.isEmpty())
                runs.last().text += u'\n';
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            const QTextCharFormat format = fragment.charFormat();
            TextRun run;
            run.text = fragment.text();
            // Either sign is enough, since markup can ask for fixed pitch or just name the
            // monospace family.
            run.code = format.fontFixedPitch()
                || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
            run.bold = format.fontWeight() >= QFont::DemiBold;
            run.italic = format.fontItalic();
            run.href = format.isAnchor() ? format.anchorHref() : QString();
            if (!runs.isEmpty()) {
                TextRun &last = runs.last();
                // A fragment ends wherever the character format changes, even in a property
                // TextRun does not hold, such as colour. Merging keeps such a change from
                // splitting a run in two.
                if (last.code == run.code && last.bold == run.bold && last.italic == run.italic
                    && last.href == run.href) {
                    last.text += run.text;
                    continue;
                }
            }
            runs.append(run);
        }
    }
    // QTextDocument shows a line break inside a block as U+2028.
    for (TextRun &run : runs)
        run.text.replace(QChar(0x2028), u'\n');
    return runs;
}

void activateFirstLink(QLabel *label)
{
    QWidget *window = label->window();
    window->show();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // Links take no keyboard focus: move the pointer over the label in reading order until it
    // rests on a link, and click there.
    QString hovered;
    const QMetaObject::Connection watch
        = QObject::connect(label, &QLabel::linkHovered, [&hovered](const QString &link) {
              // Leaving a link emits linkHovered with an empty string, and later links emit their
              // own, so only the first non-empty one is kept.
              if (hovered.isEmpty())
                  hovered = link;
          });
    std::optional<QPoint> onLink;
    for (int y = 1; y < label->height() && !onLink; y += 2) {
        for (int x = 1; x < label->width() && !onLink; x += 2) {
            const QPointF at(x, y);
            QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton,
                Qt::NoButton, Qt::NoModifier);
            // sendEvent delivers at once, so `hovered` is already up to date when the next line
            // reads it.
            QCoreApplication::sendEvent(label, &move);
            if (!hovered.isEmpty())
                onLink = QPoint(x, y);
        }
    }
    // The lambda refers to a local variable, so it must be disconnected before the function
    // returns. That includes the early return of the ASSERT below.
    QObject::disconnect(watch);
    ASSERT_TRUE(onLink.has_value()) << "no link in " << label->text().toStdString();
    QTest::mouseClick(label, Qt::LeftButton, {}, *onLink);
}

QList<AccessibleNode> accessibleNodes(QWidget *root)
{
    QList<AccessibleNode> nodes;
    // A std::function, because the lambda has to call itself by name. An invisible node ends the
    // walk there, so its children are left out too.
    const std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *node) {
        if (!node || node->state().invisible)
            return;
        nodes.append({ node->role(), node->text(QAccessible::Name), node->object() });
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(root));
    return nodes;
}

bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Link:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

QList<QWidget *> tabThrough(QWidget *window, int presses)
{
    QList<QWidget *> reached;
    for (int i = 0; i < presses; ++i) {
        // Looked up again for each press, since the previous Tab may have moved the focus. The
        // window gets the key when nothing has the focus.
        QWidget *target = QApplication::focusWidget();
        QTest::keyClick(target ? target : window, Qt::Key_Tab);
        // May append null, so the list has one entry per press and its indexes match the presses.
        reached.append(QApplication::focusWidget());
    }
    return reached;
}

namespace {

struct DrawnText {
    QColor text;
    QColor background;
};

DrawnText drawnText(QWidget *widget)
{
    // As it is seen: over whatever the window draws beneath it.
    QWidget *window = widget->window();
    const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
    // RGB32 stores each pixel as one QRgb with full alpha, which is what lets the scan lines be
    // read as QRgb below and equal colours share one count.
    const QImage image = window->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            ++counts[line[x]];
    }
    QRgb background = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    // Starts from the background at ratio 1, the lowest possible, so a widget of a single colour
    // reports that colour as its text. With 900 white, 60 grey and 40 black pixels, white is the
    // background and black the text: contrast decides, not frequency.
    QRgb text = background;
    qreal best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const qreal ratio = Theme::contrastRatio(QColor(it.key()), QColor(background));
        if (ratio > best) {
            best = ratio;
            text = it.key();
        }
    }
    return { QColor(text), QColor(background) };
}

} // namespace

QColor drawnTextColour(QWidget *widget)
{
    return drawnText(widget).text;
}

qreal drawnTextContrast(QWidget *widget)
{
    // Both colours come from the same grab, so they belong to the same moment.
    const DrawnText drawn = drawnText(widget);
    return Theme::contrastRatio(drawn.text, drawn.background);
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(VLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const QPixmap image = widget->grab();
    // These checks do not stop the function, so the path is returned even when saving failed.
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
    return path;
}

void RecordedEvents::record(const QString &name, const JSONObject &data)
{
    std::lock_guard lock(m_mutex);
    m_events.append({ name, data });
}

QList<RecordedEvents::Event> RecordedEvents::events() const
{
    // The copy is made under the lock, so the caller can go through it while other threads keep
    // recording.
    std::lock_guard lock(m_mutex);
    return m_events;
}

void RecordedEvents::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

QStringList RecordedEvents::names() const
{
    // Reads m_events directly: calling events() here would lock the same non-recursive mutex
    // twice.
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const Event &event : m_events)
        names.append(event.name);
    return names;
}

} // namespace qora::test
