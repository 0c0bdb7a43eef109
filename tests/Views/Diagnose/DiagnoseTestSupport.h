#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Views/Common/ViewFixtures.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include <QList>
#include <QPushButton>
#include <QWidget>

#include <QUrl>

#include <ostream>

namespace qora {

// Readable failure messages for the values the diagnose tests compare.
inline void PrintTo(const Remediation &remediation, std::ostream *os)
{
    *os << "Remediation(" << remediation.id().toStdString() << ")";
}

inline void PrintTo(const Diagnosis &diagnosis, std::ostream *os)
{
    *os << "Diagnosis(" << diagnosis.title().toStdString() << ")";
}

namespace test {

inline JDKInfo jdk(const QString &version, const QString &home)
{
    return JDKInfo { .version = version,
        .vendor = QStringLiteral("Eclipse Adoptium"),
        .architecture = QStringLiteral("aarch64"),
        .path = QUrl::fromLocalFile(home) };
}

/// A Mac with none of the tools and flags the remediation choice looks at.
inline SystemProfile bareProfile()
{
    SystemProfile profile;
    profile.architecture = Architecture::appleSilicon;
    profile.macosVersion = { 14, 5, 0 };
    return profile;
}

inline const QUrl homebrew = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/"));
inline const QUrl sdkman = QUrl::fromLocalFile(QStringLiteral("/Users/dev/.sdkman/"));
inline const QUrl mise = QUrl::fromLocalFile(QStringLiteral("/Users/dev/.local/bin/mise"));
inline const QUrl jenv = QUrl::fromLocalFile(QStringLiteral("/Users/dev/.jenv/"));
inline const QUrl asdf = QUrl::fromLocalFile(QStringLiteral("/Users/dev/.asdf/"));
inline const QUrl commandLineTools
    = QUrl::fromLocalFile(QStringLiteral("/Library/Developer/CommandLineTools/"));

inline const QStringList javaVersionCheck
    = loginShellArguments(QStringLiteral("java -version 2>&1"));
inline const QStringList javaHomeCheck = loginShellArguments(
    markedValueScript(QString::fromUtf16(Verifier::javaHomeMarker), QStringLiteral("JAVA_HOME")));

/// Makes the verifier's two login shells answer with `result` (an empty JAVA_HOME prints an empty
/// marker line, which the verifier reads as unset).
inline void scriptVerifier(FakeProcessRunner &runner, const Verifier::Result &result)
{
    runner.onRun(QStringLiteral("/bin/zsh"), javaVersionCheck,
        { result.javaVersionExitCode, result.javaVersionOutput, QString() });
    runner.onRun(QStringLiteral("/bin/zsh"), javaHomeCheck,
        { 0,
            QString::fromUtf16(Verifier::javaHomeMarker) + result.javaHomeValue.value_or(QString())
                + u'\n',
            QString() });
}

/**
 * A window of 720 by 720 points for one screen of the diagnose flow, with fake services, a
 * recorder of the usage events and the window's focus resting outside the screen (as it does after
 * a navigation push).
 */
class ScreenTest : public ::testing::Test {
protected:
    ~ScreenTest() override
    {
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    /// Replaces the window's screen by `screen` and shows it in the active window.
    template <class Screen> Screen *showInWindow(Screen *screen)
    {
        host = std::make_unique<QWidget>();
        host->resize(720, 720);
        auto *layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(screen);
        host->setFocusPolicy(Qt::StrongFocus);
        host->show();
        QApplication::setActiveWindow(host.get());
        EXPECT_TRUE(QTest::qWaitForWindowActive(host.get()));
        host->setFocus();
        return screen;
    }

    RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    FixtureBundle bundle;
    ViewEnvironment environment { bundle.services(), nullptr };
    std::unique_ptr<QWidget> host;
};

/// The visible push button labelled `text` inside `root`, or null.
inline QPushButton *visibleButton(const QWidget *root, const QString &text)
{
    for (QPushButton *button : root->findChildren<QPushButton *>())
        if (button->text() == text && button->isVisibleTo(root->window()))
            return button;
    return nullptr;
}

/// The texts of the visible push buttons inside `root`, in creation order.
inline QStringList visibleButtonTexts(const QWidget *root)
{
    QStringList texts;
    for (const QPushButton *button : root->findChildren<QPushButton *>())
        if (button->isVisibleTo(root->window()))
            texts.append(button->text());
    return texts;
}

} // namespace test

} // namespace qora
