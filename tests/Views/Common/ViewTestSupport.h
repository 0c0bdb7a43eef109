#pragma once

#include "QORAEngine/Services/Telemetry/JSONValue.h"

#include <QAccessible>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <mutex>
#include <ostream>

class QLabel;
class QWidget;

namespace qora::test {

/// Catches every http and https URL that the code under test opens through QDesktopServices,
/// for as long as it exists.
class OpenedURLs : public QObject {
    Q_OBJECT

public:
    OpenedURLs();
    ~OpenedURLs() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url);
};

/// One run of equally formatted text as a rich-text label shows it.
struct TextRun {
    QString text = {};
    bool code = false;
    bool bold = false;
    bool italic = false;
    QString href = {};

    bool operator==(const TextRun &) const = default;
};

void PrintTo(const TextRun &run, std::ostream *os);

/// The text a rich-text label shows, without markup.
QString shownText(const QLabel *label);
/// The runs of the label's text, neighbours with the same format merged.
QList<TextRun> shownRuns(const QLabel *label);

/// The visible label of `root` whose shown text starts with `prefix`, or null.
QLabel *visibleLabelStartingWith(QWidget *root, const QString &prefix);

/// Activates the label's first link the way a user does: pointer over it, click.
void activateFirstLink(QLabel *label);

/// One visible element of the accessibility tree below a widget, as assistive technology sees it.
struct AccessibleNode {
    QAccessible::Role role;
    QString name;
    QObject *object;
};
/// The visible elements below `root` (itself included), depth first.
QList<AccessibleNode> accessibleNodes(QWidget *root);
/// Whether assistive technology counts an element of this role as a control the user operates.
bool isControlRole(QAccessible::Role role);

/// Presses Tab `presses` times in `window` with real key events (to whatever has the focus, as the
/// keyboard does) and returns the widget that holds the focus after each press.
QList<QWidget *> tabThrough(QWidget *window, int presses);

/// The colour of the text drawn by `widget`, as it is seen over the window: of its pixels the one
/// that stands out most from its most common colour (its background). Antialiased edges only come
/// closer to the background, so this is the colour where the text is fully drawn.
QColor drawnTextColour(QWidget *widget);
/// The contrast ratio of that colour on the background.
qreal drawnTextContrast(QWidget *widget);

/// Writes a PNG of `widget` (QWidget::grab) into the screenshot folder, creating it when missing;
/// returns the file's path.
QString saveScreenshot(QWidget *widget, const QString &name);

/// Usage events in the order they were handed over. Thread-safe.
class RecordedEvents {
public:
    struct Event {
        QString name;
        JSONObject data;
    };

    void record(const QString &name, const JSONObject &data);
    QList<Event> events() const;
    QStringList names() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    QList<Event> m_events;
};

} // namespace qora::test
