/*
 * Holds the services, navigation state and profile that screens share, and signals when the
 * profile changes.
 */
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include "QORAEngine/Model/AppNavigation.h"

namespace qora {

ViewEnvironment::ViewEnvironment(QObject *parent)
    : ViewEnvironment(AppServices::live(), nullptr, std::nullopt, parent)
{
}

ViewEnvironment::ViewEnvironment(AppServices services, AppNavigation *navigation,
    std::optional<SystemProfile> systemProfile, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_navigation(navigation ? navigation : new AppNavigation(this))
    , m_systemProfile(std::move(systemProfile))
{
}

void ViewEnvironment::setSystemProfile(const std::optional<SystemProfile> &profile)
{
    // Two empty optionals are equal too, so clearing an absent profile emits nothing.
    if (profile == m_systemProfile)
        return;
    // Stored before the signal, so a slot reading systemProfile() gets the new value.
    m_systemProfile = profile;
    emit systemProfileChanged();
}

} // namespace qora
