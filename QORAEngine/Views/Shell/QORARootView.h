#pragma once

#include "QORAEngine/Model/Navigation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Common/StartTask.h"
#include "QORAEngine/Views/Environment/AppServices.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QGridLayout;

namespace qora {

class AppNavigation;
class ConsentView;
class NavigationStack;
class ViewEnvironment;
class WelcomeView;

/// The screen for a path entry that has nothing to show (a next step of a product without a
/// next-step question); the stack's back control stays available.
class EmptyScreen : public QWidget {
    Q_OBJECT

public:
    explicit EmptyScreen(QWidget *parent = nullptr);
};

/**
 * The application's one root view. It owns the navigation state, holds the service bundle and the
 * start-up snapshot of the Mac, and publishes all three to every screen through its
 * ViewEnvironment. Until the user has consented (the ".consented" flag in the user-defaults store)
 * it shows only the consent screen; nothing is probed or reported before that. Then it shows the
 * navigation stack with the welcome screen at its root, builds the screen of every path entry with
 * its router, and runs the start-up task each time the stack appears: profile the Mac unless a
 * profile is present or the services are in fixture mode, then report "app_launched".
 * Main thread only.
 */
class QORARootView : public QWidget {
    Q_OBJECT

public:
    /// The application's root: the live services and no profile yet.
    explicit QORARootView(QWidget *parent = nullptr);
    /// A root over a fixture bundle (fake services, `isFixtureMode`, a prepared profile or none),
    /// for tests; the application never builds one.
    QORARootView(
        AppServices services, std::optional<SystemProfile> profile, QWidget *parent = nullptr);
    ~QORARootView() override;

    AppNavigation *navigation() const { return m_navigation; }
    ViewEnvironment *environment() const { return m_environment; }
    const AppServices &services() const { return m_services; }
    const std::optional<SystemProfile> &profile() const;
    bool hasConsented() const { return m_hasConsented; }

    /// The consent screen while it is shown, else null.
    ConsentView *consentView() const;
    /// The navigation stack once consent is given, else null.
    NavigationStack *navigationStack() const { return m_stack; }
    WelcomeView *welcomeView() const { return m_welcome; }
    StartTask *startUpTask() const { return m_startUp; }

    /// The router: a new screen, in its initial state, for one path entry.
    QWidget *destination(const Screen &screen);

    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 700;

private:
    void showConsent();
    void consentGiven();
    void showNavigationStack();
    QCoro::Task<> startUp(TaskToken token);

    AppNavigation *m_navigation;
    AppServices m_services;
    ViewEnvironment *m_environment;
    bool m_hasConsented = false;

    QGridLayout *m_layout;
    QPointer<ConsentView> m_consent;
    NavigationStack *m_stack = nullptr;
    WelcomeView *m_welcome = nullptr;
    StartTask *m_startUp = nullptr;
};

} // namespace qora
