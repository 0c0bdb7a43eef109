#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Environment/AppServices.h"

#include <QObject>

#include <optional>

namespace qora {

class AppNavigation;

/**
 * What every screen below the root reads instead of globals: the service bundle, the start-up
 * snapshot of the Mac (absent until the root has profiled it, or in fixture mode without one) and
 * the shared navigation state. The root view creates one and hands it down; a screen passes it on
 * to the screens it builds. Main thread only.
 */
class ViewEnvironment : public QObject {
    Q_OBJECT

public:
    /// The defaults a screen sees when no root set anything: a copy of the live bundle, no profile
    /// and a navigation state of its own.
    explicit ViewEnvironment(QObject *parent = nullptr);
    /// `navigation` must outlive the environment; a null one gives the environment its own.
    ViewEnvironment(AppServices services, AppNavigation *navigation,
        std::optional<SystemProfile> systemProfile = std::nullopt, QObject *parent = nullptr);

    const AppServices &services() const { return m_services; }
    AppNavigation *navigation() const { return m_navigation; }

    const std::optional<SystemProfile> &systemProfile() const { return m_systemProfile; }
    /// Notifies only when the profile really changes.
    void setSystemProfile(const std::optional<SystemProfile> &profile);

signals:
    void systemProfileChanged();

private:
    AppServices m_services;
    AppNavigation *m_navigation = nullptr;
    std::optional<SystemProfile> m_systemProfile;
};

} // namespace qora
