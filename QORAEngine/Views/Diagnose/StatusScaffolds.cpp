/*
 * Lays out three status screens that differ only in their texts and their single control. Each
 * constructor makes its control without a parent and passes it to frame(), whose layouts then
 * adopt it and fill the screen.
 */
#include "QORAEngine/Views/Diagnose/StatusScaffolds.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Diagnose/FlowControls.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

namespace {

// A frame filling `screen`, with `content` (one control, leading) under the texts.
ScreenScaffold *frame(QWidget *screen, const QString &title, const QString &explainer,
    QWidget *control, int spaceAbove = 0)
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, spaceAbove, 0, 0);
    // Adding the control to a layout installed on a widget makes that widget its parent, so the
    // parentless controls passed in get an owner here.
    contentLayout->addWidget(control, 0, Qt::AlignLeft);

    // A widget accepts only one layout, so frame() can be called just once for a screen.
    auto *layout = new QVBoxLayout(screen);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scaffold = new ScreenScaffold(title, explainer, content, {}, screen);
    layout->addWidget(scaffold);
    return scaffold;
}

} // namespace

ProgressScaffold::ProgressScaffold(QWidget *parent)
    : QWidget(parent)
{
    m_scaffold = frame(this, QStringLiteral("Diagnosing Java…"),
        QStringLiteral("Running three quick checks to figure out what's going on."),
        new ProgressSpinner(ProgressSpinner::Size::large), 8);
}

CompletedScaffold::CompletedScaffold(
    const QString &message, std::function<void()> onContinue, QWidget *parent)
    : QWidget(parent)
{
    // Kept as a member as well, since frame() returns only the scaffold and continueButton() needs
    // the button.
    m_continue = continueToAuditButton(Theme::ButtonStyle::prominent, std::move(onContinue));
    m_scaffold = frame(this, QStringLiteral("Done"), message, m_continue);
}

ErrorScaffold::ErrorScaffold(const QString &message, std::function<void()> onBack, QWidget *parent)
    : QWidget(parent)
{
    m_back = backToDiagnosisButton(std::move(onBack));
    m_scaffold = frame(this, QStringLiteral("Something went wrong"), message, m_back);
}

} // namespace qora
