/*
 * Holds the navigation state and announces its changes. push() and returnToStart() build a whole
 * new path and hand it to setPath(), which decides whether pathChanged() goes out.
 */
#include "QORAEngine/Model/AppNavigation.h"

namespace qora {

AppNavigation::AppNavigation(QObject *parent)
    : QObject(parent)
{
}

void AppNavigation::setPath(const QList<Screen> &path)
{
    // Compared before the assignment, since afterwards both sides would be equal. The signal
    // follows the store, so directly connected slots read the new path.
    const bool changed = path != m_path;
    m_path = path;
    if (changed)
        emit pathChanged();
}

void AppNavigation::setSelectedGoal(const std::optional<QString> &goal)
{
    const bool changed = goal != m_selectedGoal;
    m_selectedGoal = goal;
    if (changed)
        emit selectedGoalChanged();
}

void AppNavigation::setSelectedNextStep(const std::optional<QString> &nextStep)
{
    const bool changed = nextStep != m_selectedNextStep;
    m_selectedNextStep = nextStep;
    if (changed)
        emit selectedNextStepChanged();
}

void AppNavigation::push(const Screen &screen)
{
    QList<Screen> path = m_path;
    path.append(screen);
    setPath(path);
}

void AppNavigation::returnToStart()
{
    setPath({});
}

void AppNavigation::goHome()
{
    // Not setPath(): going home is announced even at the start.
    m_path.clear();
    emit pathChanged();
}

} // namespace qora
