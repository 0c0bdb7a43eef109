#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/JavaProfile.h"

#include <QSysInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::UnorderedElementsAre;

class JDKBundles : public FakeMacScenario { };

// The locator names the architecture of the machine it runs on.
QString locatorArchitecture()
{
    const QString cpu = QSysInfo::currentCpuArchitecture();
    return cpu == QLatin1String("arm64") ? cpu : QStringLiteral("x86_64");
}

TEST_F(JDKBundles, bundles_the_locator_misses_are_read_from_their_release_file_or_binary_plist)
{
    const QString temurin = installJDK(JDKBundle::temurin21());
    const QString zulu = installJDK(
        JDKBundle::zulu17().withParts(JDKBundle::releaseFile | JDKBundle::javaExecutable));
    // Only the property list, in the binary format: the home folder holds nothing.
    const QString corretto
        = installJDK(JDKBundle::corretto22().withParts(JDKBundle::binaryInfoPlist));
    writeFile(jvmFolder() + QStringLiteral("/.DS_Store"), QByteArray("\0\0\0\1Bud1", 8));

    const ProbeBundle bundle = probes().gather();

    EXPECT_THAT(bundle.jvmDirContents,
        UnorderedElementsAre(QStringLiteral(".DS_Store"), QStringLiteral("temurin-21.jdk"),
            QStringLiteral("zulu-17.jdk"), QStringLiteral("amazon-corretto-22.jdk")));
    ASSERT_EQ(bundle.installedJDKs.size(), 3);
    EXPECT_EQ(bundle.installedJDKs[0],
        (JDKInfo { QStringLiteral("21.0.2"), QStringLiteral("Eclipse Adoptium"),
            locatorArchitecture(), QUrl::fromLocalFile(temurin), temurin,
            JDKSource::javaLocator }));
    // After the locator's, in the order of the folder listing, which has none.
    EXPECT_THAT(bundle.installedJDKs.mid(1),
        UnorderedElementsAre(
            JDKInfo { QStringLiteral("17.0.9"), QStringLiteral("Azul Systems, Inc."), QString(),
                QUrl::fromLocalFile(zulu), zulu, JDKSource::jdkFolder },
            JDKInfo { QStringLiteral("22.0.1"), QString(), QString(), QUrl::fromLocalFile(corretto),
                corretto, JDKSource::jdkFolder }));

    // A JDK only its bundle knows still counts: it is the newest modern one, the one to set.
    const Diagnosis diagnosis = JavaProfile().diagnose(bundle);
    ASSERT_TRUE(diagnosis.is<Diagnosis::D2_HomeUnset>()) << diagnosis.title().toStdString();
    EXPECT_EQ(
        diagnosis.as<Diagnosis::D2_HomeUnset>()->detectedJDK.path, QUrl::fromLocalFile(corretto));
}

} // namespace
} // namespace qora::fakemac
