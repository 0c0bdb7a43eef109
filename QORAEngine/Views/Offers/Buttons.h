#pragma once

#include <QString>

class QPushButton;

namespace qora {

/// A configured text as a button title shows it: Qt reads "&" as a mnemonic marker, so each one is
/// doubled to be shown as it stands.
QString verbatimButtonTitle(const QString &text);

/// Makes `button` the default action of its window: Return and Enter press it wherever the focus
/// is, while the button is shown; a disabled button ignores them.
void setDefaultAction(QPushButton *button);

} // namespace qora
