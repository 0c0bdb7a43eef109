/*
 * Gives largeButton the fixed wording of two navigation buttons, while the caller supplies the
 * action and, for the continue button, the style.
 */
#include "QORAEngine/Views/Diagnose/FlowControls.h"

#include "QORAEngine/Views/Common/Controls.h"

#include <QPushButton>
#include <QWidget>

namespace qora {

QPushButton *continueToAuditButton(
    Theme::ButtonStyle style, std::function<void()> action, QWidget *parent)
{
    QPushButton *button
        = largeButton(QStringLiteral("Continue to system audit"), style, std::move(action), parent);
    // Several screens use this same name, so a search by it should start from the screen that is
    // meant.
    button->setObjectName(QStringLiteral("continue-to-audit"));
    return button;
}

QPushButton *backToDiagnosisButton(std::function<void()> action, QWidget *parent)
{
    QPushButton *button = largeButton(
        QStringLiteral("Back"), Theme::ButtonStyle::prominent, std::move(action), parent);
    button->setAccessibleName(QStringLiteral("Back to the diagnosis"));
    return button;
}

} // namespace qora
