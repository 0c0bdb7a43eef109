#pragma once

#include "QORAEngine/Model/Navigation.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace qora {

// The observable navigation state: the stack above the welcome screen and the choices made in
// the goal and next-step questions. Each setter stores the new value and emits the field's
// changed-signal only when the value really differs. Main thread only.
class AppNavigation : public QObject {
    Q_OBJECT

public:
    explicit AppNavigation(QObject *parent = nullptr);

    const QList<Screen> &path() const { return m_path; }
    void setPath(const QList<Screen> &path);

    const std::optional<QString> &selectedGoal() const { return m_selectedGoal; }
    void setSelectedGoal(const std::optional<QString> &goal);

    const std::optional<QString> &selectedNextStep() const { return m_selectedNextStep; }
    void setSelectedNextStep(const std::optional<QString> &nextStep);

    // Every forward move appends one screen.
    void push(const Screen &screen);
    // Empties the path, which shows the welcome screen.
    void returnToStart();
    // The offer screens' way home: empties the path and notifies even when it was already empty.
    void goHome();

signals:
    void pathChanged();
    void selectedGoalChanged();
    void selectedNextStepChanged();

private:
    QList<Screen> m_path;
    std::optional<QString> m_selectedGoal;
    std::optional<QString> m_selectedNextStep;
};

} // namespace qora
