#pragma once

#include <QAccessible>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace qora::test {

/**
 * A screen reader as the tests play it, through Qt's own accessibility interfaces: while it
 * exists the platform's accessibility is on and every event that Qt would hand to VoiceOver or
 * AT-SPI comes here instead, and its static helpers read and operate the tree the way assistive
 * technology does (find by role and name, act through an action). One at a time; main thread only.
 */
class AssistiveTechnology {
public:
    struct Event {
        QAccessible::Event type;
        QAccessible::Role role;
        QString name;
        QPointer<QObject> object; // null for a node without an object (a link inside a text)
    };

    AssistiveTechnology();
    ~AssistiveTechnology();
    AssistiveTechnology(const AssistiveTechnology &) = delete;
    AssistiveTechnology &operator=(const AssistiveTechnology &) = delete;

    QList<Event> events() const { return m_events; }
    void clear() { m_events.clear(); }
    /// How many events came so far: the start of what comes next, for the lists below.
    qsizetype mark() const { return m_events.size(); }

    /// Each object that took the focus, in order, as "<role> “<name>”" (a screen reader speaks
    /// each focus it is told of).
    QStringList focusTrail(qsizetype from = 0) const;
    /// The headings that took the focus: the screens and sheets that were announced.
    QStringList announcedHeadings(qsizetype from = 0) const;
    /// What the status texts said, in order, each change once.
    QStringList toldStatuses(qsizetype from = 0) const;

    /// "<role> “<name>”", as the trails write a node.
    static QString describe(QAccessible::Role role, const QString &name);
    static QString describe(QAccessibleInterface *node);

    /// The nodes below `root` (itself included) that are not invisible, depth first.
    static QList<QAccessibleInterface *> nodes(QWidget *root);
    /// The first node below `root` of that role and name, or null.
    static QAccessibleInterface *find(QWidget *root, QAccessible::Role role, const QString &name);
    /// Does `action` on the node; false when the node offers no such action.
    static bool act(QAccessibleInterface *node, const QString &action);
    /// The same as VoiceOver does it by default: its cursor first gives a control that can take
    /// the keyboard focus the focus (its set-focus action), then it acts.
    static bool focusAndAct(QAccessibleInterface *node, const QString &action);
    /// The nodes below `root` that say they have the focus, but for a focused list whose current
    /// row has it.
    static QStringList focused(QWidget *root);
    /// The nodes below `root` that can take the focus but have no name.
    static QStringList unnamedStops(QWidget *root);

private:
    static void record(QAccessibleEvent *event);

    QList<Event> m_events;
    QAccessible::UpdateHandler m_previous = nullptr;
};

} // namespace qora::test
