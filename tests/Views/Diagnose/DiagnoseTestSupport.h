#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"
#include "QORAEngine/Model/SystemProfile.h"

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

} // namespace test

} // namespace qora
