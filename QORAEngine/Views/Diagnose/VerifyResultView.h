#pragma once

#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Services/Probes/Verifier.h"

#include <QWidget>

#include <functional>

class QPushButton;

namespace qora {

class LinkButton;
class ProgressSpinner;
class ScreenScaffold;

/**
 * What a fresh login shell printed after a fix, and the next step: continue to the system audit
 * when Java works, set JAVA_HOME first when an installed Java has none, or read the troubleshooting
 * article and go back when the check failed. Each time the JAVA_HOME step comes on screen it sends
 * "verify_offered_followup". The owner marks the JAVA_HOME step busy while it acts on it, which
 * disables that button. Main thread only.
 */
class VerifyResultView : public QWidget {
    Q_OBJECT

public:
    enum class Status {
        passed,
        needsJavaHome, // an install worked, but JAVA_HOME is unset or names another Java
        failed,
    };

    VerifyResultView(Remediation remediation, Verifier::Result result,
        std::function<void()> onContinue, std::function<void()> onBack,
        std::function<void()> onSetJavaHome, QWidget *parent = nullptr);

    static Status status(const Remediation &remediation, const Verifier::Result &result);
    /// The "java -version" output as its block shows it: without the line ends it finishes with
    /// ("\n" or "\r\n", any number), inner blank lines kept; "(no output)" when nothing is left.
    static QString shownVersionOutput(const QString &output);
    Status status() const { return m_status; }

    /// While busy, "Set JAVA_HOME (recommended)" and the "Continue to system audit" beside it are
    /// disabled (presses and Return do nothing) and a spinner shows beside them.
    void setJavaHomeBusy(bool busy);
    bool isJavaHomeBusy() const { return m_javaHomeBusy; }

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// Null unless the status is `needsJavaHome`.
    QPushButton *setJavaHomeButton() const { return m_setJavaHome; }

private:
    QWidget *makeContent();
    QWidget *makeOutputBlock(const QString &label, const QString &value);
    QWidget *makeLegacyWarning();
    QWidget *makeActions();
    void reportFollowUpOffered();

    Remediation m_remediation;
    Verifier::Result m_result;
    Status m_status;
    std::function<void()> m_onContinue;
    std::function<void()> m_onBack;
    std::function<void()> m_onSetJavaHome;
    ScreenScaffold *m_scaffold = nullptr;
    QPushButton *m_setJavaHome = nullptr;
    QPushButton *m_continueBeside = nullptr;
    ProgressSpinner *m_javaHomeSpinner = nullptr;
    bool m_javaHomeBusy = false;
};

} // namespace qora
