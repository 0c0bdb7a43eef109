#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace qora {

class ScreenScaffold;

/// The diagnose screen's display while the Mac is profiled: "Diagnosing Java…" over a large
/// spinner. Main thread only.
class ProgressScaffold : public QWidget {
    Q_OBJECT

public:
    explicit ProgressScaffold(QWidget *parent = nullptr);

    ScreenScaffold *scaffold() const { return m_scaffold; }

private:
    ScreenScaffold *m_scaffold = nullptr;
};

/// "Done" after a fix that needs no Java check, with the sheet's message (formatted text) and the
/// way on to the system audit. Main thread only.
class CompletedScaffold : public QWidget {
    Q_OBJECT

public:
    CompletedScaffold(
        const QString &message, std::function<void()> onContinue, QWidget *parent = nullptr);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    QPushButton *continueButton() const { return m_continue; }

private:
    ScreenScaffold *m_scaffold = nullptr;
    QPushButton *m_continue = nullptr;
};

/// "Something went wrong" after a failed fix: the failure message as formatted text, so that its
/// article link opens in the browser, and "Back" to the diagnosis. Main thread only.
class ErrorScaffold : public QWidget {
    Q_OBJECT

public:
    ErrorScaffold(const QString &message, std::function<void()> onBack, QWidget *parent = nullptr);

    ScreenScaffold *scaffold() const { return m_scaffold; }
    QPushButton *backButton() const { return m_back; }

private:
    ScreenScaffold *m_scaffold = nullptr;
    QPushButton *m_back = nullptr;
};

} // namespace qora
