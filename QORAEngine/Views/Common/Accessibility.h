#pragma once

#include <QAccessible>
#include <QLabel>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QDialog;
class QWidget;

namespace qora {

/**
 * How the screens meet assistive technology (VoiceOver, a screen reader over AT-SPI): one way for
 * each concern. Roles that a widget's class does not say (headings, links drawn as buttons, the
 * one-of-many choices), how a screen makes itself known when it comes on screen, how a sheet is
 * named and gives the focus back, and the status texts that say when something has changed.
 * Main thread only.
 */
namespace Accessibility {

/// Gives `widget` the interface of its kind (a heading, a formatted text with links, a status
/// text, a button with a role of its own) in place of one made while it was being built, when
/// assistive technology asked that early. The functions and classes below call it; so do the
/// widgets of those kinds, at the end of their constructors.
void adopt(QWidget *widget);

/// Gives a button the role `role` in place of its class's own: `Link` for a button drawn as a
/// link, `RadioButton` for one choice of several. Its press action (and a radio button's toggle
/// action) clicks it, so that it reacts to assistive technology exactly as to a click or a key.
void setRole(QAbstractButton *button, QAccessible::Role role);

/// Gives a label the heading role (screen titles, sheet titles, section titles), so that
/// assistive technology can list and jump between them.
void markAsHeading(QLabel *label);
/// Whether markAsHeading() was applied to `label`.
bool isHeading(const QLabel *label);
/// The first heading inside `root` (itself included) that is not hidden, in reading order.
QLabel *firstHeading(QWidget *root);

/**
 * Makes a screen known as it comes on screen: its first heading takes the keyboard focus, so that
 * assistive technology announces the title. A heading draws no focus ring, so a change of screen
 * by mouse shows none; Tab goes on to the screen's first control and Return still presses its
 * default action. Hosts call it for the screen they are about to show, before the one it replaces
 * is hidden, so that the focus never wanders through the old screen's neighbours on its way.
 * In a window that is not active (under a sheet) the focus moves without an announcement and is
 * announced when the window is active again. A screen without a heading leaves the focus alone.
 */
void announceScreen(QWidget *screen);

/// Names a sheet after its title: its window title and its accessible name.
void nameSheet(QDialog *sheet, const QString &title);

/**
 * The control that opened a sheet, to give the keyboard focus back to when the sheet has closed:
 * the control itself while it is still on screen, else the one that took its place on the screen
 * rebuilt beneath (same object name, or same class and text). When the owner went on to another
 * screen instead, that screen has already been announced and keeps the focus.
 */
class SheetOpener {
public:
    /// The focus widget of the moment, or `opener` when given.
    explicit SheetOpener(QWidget *opener = nullptr);

    void returnFocus() const;

private:
    QPointer<QWidget> m_opener;
    QPointer<QWidget> m_window;
    QString m_objectName;
    QString m_className;
    QString m_text;
};

/**
 * A status text: what a screen says about a change that is not a new screen (a run has ended, the
 * verdict, the result of a check). Assistive technology sees it with the status role and is told
 * each time its text changes. `shown` draws it in place like any label; `spokenOnly` draws
 * nothing and takes no room (it is placed outside every layout), for a status that the screen
 * shows through its controls; it is hidden while it has nothing to say.
 */
class StatusText : public QLabel {
    Q_OBJECT

public:
    enum class Presentation {
        shown,
        spokenOnly,
    };

    explicit StatusText(Presentation presentation, QWidget *parent = nullptr);

    Presentation presentation() const { return m_presentation; }
    QString status() const { return m_status; }
    void setStatus(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Presentation m_presentation;
    QString m_status;
};

} // namespace Accessibility

} // namespace qora
