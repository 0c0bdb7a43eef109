#include "QORAEngine/Views/Diagnose/VerifyScaffold.h"

#include "QORAEngine/Services/Background.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QPointer>
#include <QVBoxLayout>

namespace qora {

namespace {

// "verify_passed", "verify_passed_with_legacy" for a kept legacy Java, or "verify_failed",
// also for an install whose new Java does not run yet.
void reportResult(const Remediation &remediation, const Verifier::Result &result)
{
    if (!result.isPassing(remediation.isJavaHomeKind())
        || result.runsAnotherJava(remediation.installedJavaMajor())) {
        TelemetryEvents::sendVerifyFailed(result.javaVersionOutput, result.javaVersionExitCode);
        return;
    }
    const auto *kept = remediation.as<Remediation::KeepCurrentLegacyJava>();
    const TelemetryEvents::Event event = kept
        ? TelemetryEvents::verifyPassedWithLegacy(result.javaVersionOutput, kept->jdkPath)
        : TelemetryEvents::verifyPassed(result.javaVersionOutput);
    TelemetryEvents::emitEvent(event.name, event.data);
}

} // namespace

VerifyScaffold::VerifyScaffold(
    ViewEnvironment *environment, Remediation remediation, ResultHandler onResult, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_remediation(std::move(remediation))
    , m_onResult(std::move(onResult))
{
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(
        new ProgressSpinner(ProgressSpinner::Size::large, content), 0, Qt::AlignLeft);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(QStringLiteral("Verifying…"),
        QStringLiteral(
            "Re-running `java -version` in a fresh login shell to confirm the fix took."),
        content, {}, this);
    layout->addWidget(m_scaffold);

    m_verification
        = new StartTask(this, [this](TaskToken token) { return runVerification(token); });
}

QCoro::Task<> VerifyScaffold::runVerification(TaskToken token)
{
    QPointer<VerifyScaffold> guard(this);
    const Verifier verifier { ShellRunner(m_environment->services().processRunner) };
    // Hiding or leaving the screen stops both login shells.
    const std::stop_token stop = token.stopToken();
    // Not one expression: g++ 12 destroys the captures of a lambda that is a temporary of a
    // co_await expression twice.
    auto verifying = background([verifier, stop] { return verifier.verify(stop); });
    const Verifier::Result result = co_await verifying;
    if (!guard || token.isCancelled())
        co_return;
    reportResult(m_remediation, result);
    // The owner replaces this screen with the result: call a copy, which outlives the screen.
    const ResultHandler onResult = m_onResult;
    if (onResult)
        onResult(result);
}

} // namespace qora
