#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace qora::test {

OpenedURLs::OpenedURLs()
{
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

QList<TextRun> shownRuns(const QLabel *label)
{
    QTextDocument document;
    documentOf(label, document);
    QList<TextRun> runs;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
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
            run.code = format.fontFixedPitch()
                || format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
            run.bold = format.fontWeight() >= QFont::DemiBold;
            run.italic = format.fontItalic();
            run.href = format.isAnchor() ? format.anchorHref() : QString();
            if (!runs.isEmpty()) {
                TextRun &last = runs.last();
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
    label->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(label, Qt::Key_Tab);
    QTest::keyClick(label, Qt::Key_Return);
}

QString saveScreenshot(QWidget *widget, const QString &name)
{
    const QString folder = QStringLiteral(VLT_SCREENSHOT_DIR);
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(name + QStringLiteral(".png"));
    const QPixmap image = widget->grab();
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
    std::lock_guard lock(m_mutex);
    QStringList names;
    for (const Event &event : m_events)
        names.append(event.name);
    return names;
}

} // namespace qora::test
