/*
 * Plays the part of a screen reader: it records accessibility events while an instance lives, and
 * walks the tree of accessible nodes on request. Qt delivers events to a plain function, which
 * finds the instance through a global pointer. The event queries filter the recording from a given
 * index on, while the tree walks start at a widget and use no recorded events. Both describe a
 * node in the same words, so a past focus event can be compared with the present focus.
 */
#include "tests/Views/Common/AssistiveTechnology.h"

#include <QGuiApplication>
#include <QWidget>

// Qt's own accessibility tests switch the platform's accessibility on the same way.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <functional>

namespace qora::test {

namespace {

// The update handler is a bare function pointer with no room for an instance, hence this global.
// It holds one listener, so instances must not overlap in time.
AssistiveTechnology *g_listening = nullptr;

QString roleName(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Heading:
        return QStringLiteral("heading");
    case QAccessible::Button:
        return QStringLiteral("button");
    case QAccessible::RadioButton:
        return QStringLiteral("radio button");
    case QAccessible::CheckBox:
        return QStringLiteral("check box");
    case QAccessible::Link:
        return QStringLiteral("link");
    case QAccessible::StaticText:
        return QStringLiteral("text");
    case QAccessible::StatusBar:
        return QStringLiteral("status");
    case QAccessible::EditableText:
        return QStringLiteral("text field");
    case QAccessible::List:
        return QStringLiteral("list");
    case QAccessible::ListItem:
        return QStringLiteral("list item");
    case QAccessible::Dialog:
        return QStringLiteral("dialog");
    default:
        // Roles without a word here show their number in hexadecimal: 46 gives "role 2e".
        return QStringLiteral("role %1").arg(int(role), 0, 16);
    }
}

// May return null, when there is no platform integration or it offers no accessibility; callers
// check for that.
QPlatformAccessibility *platformAccessibility()
{
    QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration();
    return integration ? integration->accessibility() : nullptr;
}

} // namespace

AssistiveTechnology::AssistiveTechnology()
{
    // Set before the handler is installed, so that the first event already finds its listener.
    // Activation comes last because it can itself set off events.
    g_listening = this;
    m_previous = QAccessible::installUpdateHandler(&AssistiveTechnology::record);
    if (QPlatformAccessibility *platform = platformAccessibility())
        platform->setActive(true);
}

AssistiveTechnology::~AssistiveTechnology()
{
    if (QPlatformAccessibility *platform = platformAccessibility())
        platform->setActive(false);
    // Puts back the handler that was there before, and only then clears the pointer it no longer
    // needs.
    QAccessible::installUpdateHandler(m_previous);
    g_listening = nullptr;
}

void AssistiveTechnology::record(QAccessibleEvent *event)
{
    if (!g_listening)
        return;
    QAccessibleInterface *node = event->accessibleInterface();
    if (!node || !node->isValid())
        return;
    // Role and name are read at once, because the node may have another name, or be gone, by the
    // time a test asks.
    g_listening->m_events.append(
        { event->type(), node->role(), node->text(QAccessible::Name), node->object() });
}

// Button and Cancel give: button “Cancel”. Tests compare these strings exactly, curly quotes
// included.
QString AssistiveTechnology::describe(QAccessible::Role role, const QString &name)
{
    return roleName(role) + QStringLiteral(" “") + name + QStringLiteral("”");
}

QString AssistiveTechnology::describe(QAccessibleInterface *node)
{
    return node ? describe(node->role(), node->text(QAccessible::Name)) : QStringLiteral("nothing");
}

// Skips the first events up to the given index: 2 of 5 recorded events leaves the last three.
// Repeated focus on one node is kept.
QStringList AssistiveTechnology::focusTrail(qsizetype from) const
{
    QStringList trail;
    for (const Event &event : m_events.mid(from))
        if (event.type == QAccessible::Focus)
            trail.append(describe(event.role, event.name));
    return trail;
}

// A heading counts as announced when it receives the focus; the result holds bare names without
// the role.
QStringList AssistiveTechnology::announcedHeadings(qsizetype from) const
{
    QStringList headings;
    for (const Event &event : m_events.mid(from))
        if (event.type == QAccessible::Focus && event.role == QAccessible::Heading)
            headings.append(event.name);
    return headings;
}

QStringList AssistiveTechnology::toldStatuses(qsizetype from) const
{
    QStringList told;
    for (const Event &event : m_events.mid(from)) {
        if (event.role != QAccessible::StatusBar || event.name.isEmpty())
            continue;
        // A status is told either by a new name or by appearing with one already set.
        if (event.type != QAccessible::NameChanged && event.type != QAccessible::ObjectShow)
            continue;
        // Folds equal neighbours only: A, A, B gives A, B, but A, B, A stays as three.
        if (told.isEmpty() || told.last() != event.name)
            told.append(event.name);
    }
    return told;
}

// Lists a parent before its children. An invisible node is left out with everything below it.
QList<QAccessibleInterface *> AssistiveTechnology::nodes(QWidget *root)
{
    QList<QAccessibleInterface *> found;
    // A std::function rather than auto, because the lambda has to call itself by name.
    const std::function<void(QAccessibleInterface *)> visit = [&](QAccessibleInterface *node) {
        if (!node || !node->isValid() || node->state().invisible)
            return;
        found.append(node);
        for (int i = 0; i < node->childCount(); ++i)
            visit(node->child(i));
    };
    visit(QAccessible::queryAccessibleInterface(root));
    return found;
}

// Matches the name exactly and returns the first hit in tree order, or null, which callers must
// check.
QAccessibleInterface *AssistiveTechnology::find(
    QWidget *root, QAccessible::Role role, const QString &name)
{
    for (QAccessibleInterface *node : nodes(root))
        if (node->role() == role && node->text(QAccessible::Name) == name)
            return node;
    return nullptr;
}

// True means that the node offers the action and it was requested, not that it had an effect.
bool AssistiveTechnology::act(QAccessibleInterface *node, const QString &action)
{
    QAccessibleActionInterface *actions = node ? node->actionInterface() : nullptr;
    if (!actions || !actions->actionNames().contains(action))
        return false;
    actions->doAction(action);
    return true;
}

// The result of focusing is ignored: a node without a focus action still gets the second one, and
// that alone decides the return value.
bool AssistiveTechnology::focusAndAct(QAccessibleInterface *node, const QString &action)
{
    act(node, QAccessibleActionInterface::setFocusAction());
    return act(node, action);
}

// More than one entry means that nodes in separate branches claim the focus at the same time.
QStringList AssistiveTechnology::focused(QWidget *root)
{
    QList<QAccessibleInterface *> claims;
    for (QAccessibleInterface *node : nodes(root))
        if (node->state().focused)
            claims.append(node);
    // A list that has the focus carries it on its current row, as the platforms read it: the row
    // is the one that has it.
    const auto carries = [&](QAccessibleInterface *node) {
        for (QAccessibleInterface *other : claims)
            for (QAccessibleInterface *up = other->parent(); up; up = up->parent())
                if (up == node)
                    return true;
        return false;
    };
    QStringList found;
    for (QAccessibleInterface *node : claims)
        if (!carries(node))
            found.append(describe(node));
    return found;
}

// Returns the visible nodes that can take the focus but have no name; a name made of spaces counts
// as none.
QStringList AssistiveTechnology::unnamedStops(QWidget *root)
{
    QStringList found;
    for (QAccessibleInterface *node : nodes(root)) {
        // A list's rows are no stops of their own; an empty one is an empty line of the log.
        if (node->role() == QAccessible::ListItem || node->role() == QAccessible::Cell)
            continue;
        if (!node->state().focusable || !node->text(QAccessible::Name).trimmed().isEmpty())
            continue;
        QObject *object = node->object();
        // The description alone would show just a role and empty quotes, so the class and object
        // name are added to tell which widget it is. A node without an object gets neither.
        found.append(describe(node) + u' '
            + (object ? QString::fromLatin1(object->metaObject()->className()) + u' '
                        + object->objectName()
                      : QString()));
    }
    return found;
}

} // namespace qora::test
