#pragma once

#include "QORAEngine/Views/Common/Theme.h"

#include <QString>

#include <functional>

class QPushButton;
class QWidget;

namespace qora {

// Small pieces that the screens of the diagnose flow share. Main thread only.

/// Runs `action` each time `widget` comes on screen: when it is first shown and again whenever it
/// is shown after a hide (a navigation push over its screen and the back control). Shows that the
/// window system causes (un-minimising) do not count. The hook lives as long as the widget.
void onEachAppearance(QWidget *widget, std::function<void()> action);

/// A large push button of `style` that Return does not press unless asked to, calling `action`
/// when clicked. The action is called through a copy, so that it may replace the screen that
/// holds the button.
QPushButton *largeButton(const QString &text, Theme::ButtonStyle style,
    std::function<void()> action, QWidget *parent = nullptr);

/// "Continue to system audit", large, with the identifier every such button carries.
QPushButton *continueToAuditButton(
    Theme::ButtonStyle style, std::function<void()> action, QWidget *parent = nullptr);

/// Makes `button` the window's default action: Return and Enter press it wherever the focus is,
/// while its screen is on show.
void makeDefaultAction(QPushButton *button);

} // namespace qora
