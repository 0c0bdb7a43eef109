#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Probes/Verifier.h"
#include "tests/Support/FakeProcessRunner.h"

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
inline const QStringList javaHomeCheck = loginShellArguments(QStringLiteral("echo ")
    + QString::fromUtf16(Verifier::javaHomeMarker) + QStringLiteral("$JAVA_HOME"));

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
