#pragma once

#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "QORAEngine/Views/Common/StartTask.h"

#include <QWidget>

#include <QCoroTask>

#include <functional>

namespace qora {

class ScreenScaffold;
class ViewEnvironment;

/**
 * The screen shown while a fix is checked in fresh login shells: a spinner while the verifier runs
 * `java -version` and reads JAVA_HOME off the main thread, then the matching usage event and the
 * result handed to `onResult`. Each showing runs the check once; a screen that is hidden or gone
 * before it ends stops both shells and drops the result. Main thread only.
 */
class VerifyScaffold : public QWidget {
    Q_OBJECT

public:
    using ResultHandler = std::function<void(const Verifier::Result &)>;

    VerifyScaffold(ViewEnvironment *environment, Remediation remediation, ResultHandler onResult,
        QWidget *parent = nullptr);

    const Remediation &remediation() const { return m_remediation; }
    ScreenScaffold *scaffold() const { return m_scaffold; }
    StartTask *verification() const { return m_verification; }

private:
    QCoro::Task<> runVerification(TaskToken token);

    ViewEnvironment *m_environment;
    Remediation m_remediation;
    ResultHandler m_onResult;
    ScreenScaffold *m_scaffold = nullptr;
    StartTask *m_verification = nullptr;
};

} // namespace qora
