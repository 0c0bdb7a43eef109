#pragma once

#include "QORAEngine/Model/Navigation.h"

#include <QKeySequence>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QStackedWidget;
class QToolButton;

namespace qora {

class AppNavigation;

/**
 * The navigation stack bound to AppNavigation::path: the root screen below, one screen per path
 * entry above it, the last one shown. When the path changes, the entries that stay at the same
 * place keep their screen and its state; screens above them are dropped and new entries get a
 * screen from the router. Only the top screen is shown, so the ones below are hidden (their start
 * tasks stop) and shown again when the entries above them go. Each screen that comes to the top is
 * announced (its title takes the focus). The back control, in a bar above
 * every pushed screen and absent at the root, drops the last entry; so do its shortcut and Escape
 * (while no sheet is open and no text is being typed). Main thread only.
 */
class NavigationStack : public QWidget {
    Q_OBJECT

public:
    using Router = std::function<QWidget *(const Screen &)>;

    /// Takes ownership of `rootScreen` and of every screen the router makes.
    NavigationStack(
        AppNavigation *navigation, QWidget *rootScreen, Router router, QWidget *parent = nullptr);

    QWidget *rootScreen() const { return m_root; }
    /// The screen of every path entry, bottom first.
    QList<QWidget *> entryScreens() const;
    /// The screen on show: the last entry's, or the root screen for an empty path.
    QWidget *topScreen() const;
    QToolButton *backButton() const { return m_back; }

    /// Drops the last entry of the path (nothing at the root).
    void goBack();

    /// The back control's shortcut: Command-[ on macOS, Alt+Left elsewhere.
    static QKeySequence backShortcut();

private:
    void syncWithPath();
    void backRequested();

    struct Entry {
        Screen screen;
        QPointer<QWidget> widget;
    };

    AppNavigation *m_navigation;
    Router m_router;
    QWidget *m_root;
    QStackedWidget *m_pages = nullptr;
    QWidget *m_bar = nullptr;
    QToolButton *m_back = nullptr;
    QList<Entry> m_entries;
};

} // namespace qora
