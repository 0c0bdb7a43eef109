#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace qora {

// Small pieces that the screens of the diagnose flow share. Main thread only.

/// "Continue to system audit", large, with the identifier every such button carries.
QPushButton *continueToAuditButton(
    Theme::ButtonStyle style, std::function<void()> action, QWidget *parent = nullptr);

/// "Back" to the diagnosis a fix started from, large and prominent. Assistive technology hears
/// where it goes, so that it is not taken for the window's own back control.
QPushButton *backToDiagnosisButton(std::function<void()> action, QWidget *parent = nullptr);

} // namespace qora
