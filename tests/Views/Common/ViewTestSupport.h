#pragma once

#include "QORAEngine/Services/Telemetry/JSONValue.h"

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

/// Activates the label's first link the way a keyboard user does (focus, Tab, Return).
void activateFirstLink(QLabel *label);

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
