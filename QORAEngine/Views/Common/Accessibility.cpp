/*
 * Gives Qt's accessibility layer its own nodes for headings, links drawn as buttons, choices,
 * status texts and formatted texts, and steers keyboard focus between screens and sheets.
 * setRole() and markAsHeading() leave a dynamic property on a widget and call adopt(), which
 * installs the factory and drops the cached node, so that makeInterface() picks a class from the
 * property or the widget's type at the next query. The node classes hold almost no state and read
 * the live widget when asked; the exception is the list of link nodes under a formatted text,
 * rebuilt when the links change. Focus goes through announceScreen() when a screen appears and
 * SheetOpener when a sheet closes.
 */
#include "QORAEngine/Views/Common/Accessibility.h"

#include "QORAEngine/Views/Common/FormattedText.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QTextDocument>

#include <algorithm>

namespace qora {

namespace {

// Dynamic properties carry the choice from the public functions to makeInterface(), so the widget
// classes need no member for it. The role is stored as an int, and its mere presence counts: a
// button without it keeps Qt's own interface.
constexpr const char *roleProperty = "qoraAccessibleRole";
constexpr const char *headingProperty = "qoraHeading";

// A button's title as it is read: without the mnemonic markers that Qt draws as underlines.
QString readTitle(const QAbstractButton *button)
{
    QString title = button->text();
    // The index moves on after each removal, which is what keeps a literal ampersand. In "A && B"
    // the one at index 2 is removed, the second slides into index 2 and the loop continues at 3,
    // giving "A & B"; "&Open" becomes "Open".
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (title[i] == u'&')
            title.remove(i, 1); // "&&" leaves one "&", which the next step passes over
    }
    return title;
}

QString plainTextOf(const QLabel *label)
{
    // AutoText labels are judged by the same Qt test that decides how they are drawn, so markup is
    // stripped only where the user does not see it either. A PlainText label holding "<b>" is read
    // with its tags.
    const bool rich = label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich)
        return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// A widget read by the name given to it, else by what it shows.
class NamedInterface : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text kind) const override
    {
        // Only the name is replaced; description, value and the other kinds still come from the
        // base class.
        if (kind != QAccessible::Name)
            return QAccessibleWidget::text(kind);
        if (const QString name = widget()->accessibleName(); !name.isEmpty())
            return name;
        return shownName();
    }

protected:
    virtual QString shownName() const = 0;
};

class HeadingInterface : public NamedInterface {
public:
    explicit HeadingInterface(QLabel *label)
        : NamedInterface(label, QAccessible::Heading)
    {
    }

    QString shownName() const override
    {
        return plainTextOf(static_cast<const QLabel *>(widget()));
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // It takes the focus when its screen appears.
        state.focusable = true;
        return state;
    }
};

// A button whose role was set by setRole(). The role is fixed at construction, so a later change
// needs the new node that adopt() brings about.
class ButtonInterface : public NamedInterface {
public:
    ButtonInterface(QAbstractButton *button, QAccessible::Role role)
        : NamedInterface(button, role)
    {
    }

    QString shownName() const override { return readTitle(button()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = button()->isDown();
        // Checked state is reported for the radio role alone; a link or another role shows no
        // check mark even if the underlying button is checkable.
        if (role() == QAccessible::RadioButton) {
            state.checkable = true;
            state.checked = button()->isChecked();
        }
        if (role() == QAccessible::Link)
            state.linked = true;
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button offers no press or toggle, but the base class's own actions stay in
        // the list.
        if (widget()->isEnabled()) {
            names.append(pressAction());
            if (role() == QAccessible::RadioButton)
                names.append(toggleAction());
        }
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        // Both actions end here even when the button is disabled, so the base class never gets a
        // press to carry out in its own way.
        if (action == pressAction() || action == toggleAction()) {
            // What a click does, whichever way the control was reached.
            if (widget()->isEnabled())
                button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }
};

class StatusInterface : public NamedInterface {
public:
    explicit StatusInterface(Accessibility::StatusText *status)
        : NamedInterface(status, QAccessible::StatusBar)
    {
    }

    QString shownName() const override
    {
        // Reads status() and not the label's text, because a spokenOnly status never sets that
        // text.
        return static_cast<const Accessibility::StatusText *>(widget())->status();
    }
};

// One link inside a formatted text: a child of the label's node, with the link role and a press
// action that opens it as a click does.
class LinkInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    LinkInterface(FormattedLabel *label, int index)
        : m_label(label)
        , m_index(index)
    {
    }

    // A client may still hold this node after the label has gone or its text has lost links. The
    // QPointer covers the first case and the index check the second; the methods that read a link
    // test this first.
    bool isValid() const override { return m_label && m_index < m_label->links().size(); }
    // A link has no QObject of its own, so Qt cannot find its node by object.
    // FormattedTextInterface registers it and keeps the id instead.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override
    {
        return m_label ? m_label->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface *parent() const override
    {
        return m_label ? QAccessible::queryAccessibleInterface(m_label.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const FormattedLabel::Link &link = m_label->links().at(m_index);
        switch (kind) {
        case QAccessible::Name:
            return link.label;
        case QAccessible::Value:
            return link.target;
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override { }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        // The label gives the rectangle in its own coordinates, while assistive technology expects
        // screen ones. With the label at (100, 200) on screen, a link at (10, 5) is reported at
        // (110, 205), its size unchanged.
        const QRect local = m_label->linkRect(m_index);
        return QRect(m_label->mapToGlobal(local.topLeft()), local.size());
    }

    QAccessible::Role role() const override { return QAccessible::Link; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.invisible = !m_label->isVisible();
        state.focusable = true;
        state.linked = true;
        // Counterpart of FormattedTextInterface::state(), which clears the label's focus while a
        // link has it, so that the two never both claim it.
        state.focused = m_label->focusedLink() == m_index;
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Qt finds the press action only through this cast; without it the link would be listed
        // but could not be activated.
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override { return { pressAction() }; }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid())
            m_label->activateLink(m_index);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<FormattedLabel> m_label;
    int m_index;
};

// A formatted text: its whole text as its name, its links as children. While the keyboard is on
// one of its links, that link has the focus, not the text around it.
class FormattedTextInterface : public NamedInterface {
public:
    explicit FormattedTextInterface(FormattedLabel *label)
        : NamedInterface(label, QAccessible::StaticText)
    {
    }

    // The link nodes live in Qt's registry, not in this object, so they have to be deleted from
    // there by id.
    ~FormattedTextInterface() override { dropLinks(); }

    QString shownName() const override { return plainTextOf(label()); }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (label()->focusedLink() >= 0)
            state.focused = false;
        return state;
    }

    // Counts the label's links directly, without building nodes; child() brings the nodes into
    // line before it hands one out.
    int childCount() const override { return int(label()->links().size()); }

    QAccessibleInterface *child(int index) const override
    {
        syncLinks();
        if (index < 0 || index >= int(m_links.size()))
            return nullptr;
        return QAccessible::accessibleInterface(m_links.at(index));
    }

    int indexOfChild(const QAccessibleInterface *child) const override
    {
        syncLinks();
        for (int i = 0; i < int(m_links.size()); ++i)
            if (QAccessible::accessibleInterface(m_links.at(i)) == child)
                return i;
        return -1;
    }

    QAccessibleInterface *focusChild() const override
    {
        const int focused = label()->focusedLink();
        return focused >= 0 ? child(focused) : nullptr;
    }

private:
    FormattedLabel *label() const { return static_cast<FormattedLabel *>(widget()); }

    // The link nodes follow the label's text: a new text gets new nodes.
    void syncLinks() const
    {
        // Both conditions are needed to reuse the nodes. When a text with two links gives way to
        // another with two, the sizes agree and only the generation can tell them apart.
        if (m_generation == label()->linksGeneration() && m_links.size() == label()->links().size())
            return;
        // Building on demand happens inside const queries, hence the cast and the mutable members.
        // The old nodes go before new ones are registered, or their ids would be lost.
        const_cast<FormattedTextInterface *>(this)->dropLinks();
        m_generation = label()->linksGeneration();
        for (int i = 0; i < int(label()->links().size()); ++i)
            m_links.append(QAccessible::registerAccessibleInterface(new LinkInterface(label(), i)));
    }

    void dropLinks()
    {
        for (const QAccessible::Id id : std::as_const(m_links))
            QAccessible::deleteAccessibleInterface(id);
        m_links.clear();
    }

    mutable QList<QAccessible::Id> m_links;
    mutable int m_generation = -1;
};

QAccessibleInterface *makeInterface(const QString &, QObject *object)
{
    // The heading test comes first because status and formatted texts are labels too: one marked
    // as a heading is read as a heading. Returning null at the end passes the object on to the
    // next factory.
    if (auto *label = qobject_cast<QLabel *>(object); label && Accessibility::isHeading(label))
        return new HeadingInterface(label);
    if (auto *status = qobject_cast<Accessibility::StatusText *>(object))
        return new StatusInterface(status);
    if (auto *formatted = qobject_cast<FormattedLabel *>(object))
        return new FormattedTextInterface(formatted);
    if (auto *button = qobject_cast<QAbstractButton *>(object)) {
        const QVariant role = button->property(roleProperty);
        if (role.isValid())
            return new ButtonInterface(button, QAccessible::Role(role.toInt()));
    }
    return nullptr;
}

// Gives its widget the focus the first time it comes on screen, then goes.
class FocusOnShow : public QObject {
public:
    explicit FocusOnShow(QWidget *widget)
        : QObject(widget)
    {
        // The filter is a child of the widget it watches, so it goes with the widget if that is
        // never shown.
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show) {
            static_cast<QWidget *>(watched)->setFocus(Qt::OtherFocusReason);
            // Deletion is deferred because the filter is still running inside the event's
            // delivery.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }
};

void installInterfaces()
{
    // After the application object: its own factory, for Qt's widgets, is asked after this one.
    static const bool installed = [] {
        QAccessible::installFactory(makeInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace Accessibility {

void adopt(QWidget *widget)
{
    // The factory has to be in place before the old node is dropped; otherwise the next query
    // would build and cache Qt's default one again.
    installInterfaces();
    // The next question gets an interface of the widget's kind.
    if (QAccessibleInterface *existing = QAccessible::queryAccessibleInterface(widget))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
}

void setRole(QAbstractButton *button, QAccessible::Role role)
{
    // The property is set before adopt(), so that any node built from then on already sees the
    // role.
    button->setProperty(roleProperty, int(role));
    adopt(button);
}

void markAsHeading(QLabel *label)
{
    label->setProperty(headingProperty, true);
    adopt(label);
}

bool isHeading(const QLabel *label)
{
    return label->property(headingProperty).toBool();
}

QLabel *firstHeading(QWidget *root)
{
    // The root is accepted even while hidden, since the screen being announced may not be on show
    // yet.
    if (auto *label = qobject_cast<QLabel *>(root); label && isHeading(label))
        return label;
    // Children in creation order, which is the order the screens lay them out and read them.
    for (QObject *child : root->children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        // isHidden() is used and not !isVisible(): children of a screen that is not yet shown are
        // invisible without being hidden, and their headings must still be found. Child windows,
        // such as an open dialog, belong to another screen.
        if (!widget || widget->isWindow() || widget->isHidden())
            continue;
        if (QLabel *heading = firstHeading(widget))
            return heading;
    }
    return nullptr;
}

void announceScreen(QWidget *screen)
{
    if (!screen)
        return;
    QLabel *heading = firstHeading(screen);
    if (!heading)
        return;
    // In the key window the focus moves at once, even to a screen about to be shown. A window
    // under a sheet remembers only a shown widget as the focus to come back to: there the title
    // takes it as it comes on screen.
    if (heading->isVisible() || heading->window()->isActiveWindow())
        heading->setFocus(Qt::OtherFocusReason);
    else
        new FocusOnShow(heading);
}

void nameSheet(QDialog *sheet, const QString &title)
{
    sheet->setWindowTitle(title);
    sheet->setAccessibleName(title);
}

SheetOpener::SheetOpener(QWidget *opener)
    : m_opener(opener ? opener : QApplication::focusWidget())
{
    // With no opener and no focus widget the window stays null, and returnFocus() then does
    // nothing.
    if (!m_opener)
        return;
    m_window = m_opener->window();
    // Name, class and text are copied now because the opener may be destroyed while the sheet is
    // open; the QPointer is then null and these are all that is left to find its successor.
    m_objectName = m_opener->objectName();
    m_className = QString::fromLatin1(m_opener->metaObject()->className());
    if (auto *button = qobject_cast<QAbstractButton *>(m_opener.data()))
        m_text = button->text();
}

void SheetOpener::returnFocus() const
{
    if (!m_window)
        return;
    QWidget *target = m_opener && m_opener->isVisible() ? m_opener.data() : nullptr;
    if (!target && (!m_objectName.isEmpty() || !m_text.isEmpty())) {
        for (QWidget *widget : m_window->findChildren<QWidget *>()) {
            if (!widget->isVisible() || !widget->isEnabled())
                continue;
            // An object name, when there is one, is the sole criterion; text and class count only
            // for a nameless button. If the opener was named "details", another button with the
            // same caption is not taken for it. The first match wins.
            const bool sameName = !m_objectName.isEmpty() && widget->objectName() == m_objectName;
            const auto *button = qobject_cast<QAbstractButton *>(widget);
            const bool sameButton = m_objectName.isEmpty() && button && button->text() == m_text
                && QLatin1String(widget->metaObject()->className()) == m_className;
            if (sameName || sameButton) {
                target = widget;
                break;
            }
        }
    }
    // Without a match the focus stays where it is.
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

StatusText::StatusText(Presentation presentation, QWidget *parent)
    : QLabel(parent)
    , m_presentation(presentation)
{
    // Plain text keeps a status containing "<" from being taken for markup.
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    if (m_presentation == Presentation::spokenOnly) {
        // A point at the corner, under every other child, that the user never sees.
        setGeometry(0, 0, 1, 1);
        // While it has something to say this widget is truly visible, so without the attribute its
        // one pixel would catch clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        lower();
        hide();
    }
    // Comes last, when the object is already a StatusText: a node asked for while the QLabel part
    // was being built would have been a plain label's.
    adopt(this);
}

void StatusText::setStatus(const QString &status)
{
    // Setting the same status twice tells assistive technology nothing the second time. To have a
    // text spoken again, set an empty status in between.
    if (status == m_status)
        return;
    // Stored before the widget changes or any event goes out, because the node answers from
    // status() and would otherwise give the old text.
    m_status = status;
    if (m_presentation == Presentation::shown)
        setText(status);
    else
        setVisible(!status.isEmpty());
    // Covers both a screen that is not on show and a spokenOnly status just cleared, which has
    // hidden itself. The new status is kept but no event is sent, neither now nor when the widget
    // appears.
    if (!isVisible())
        return;
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Newer Qt can ask the screen reader to speak it, as VoiceOver does for a status.
    QAccessibleAnnouncementEvent announcement(this, status);
    QAccessible::updateAccessibility(&announcement);
#endif
}

void StatusText::paintEvent(QPaintEvent *event)
{
    // A spokenOnly status has to be visible to be reported, so it is kept out of sight by painting
    // nothing.
    if (m_presentation == Presentation::shown)
        QLabel::paintEvent(event);
}

} // namespace Accessibility

} // namespace qora
