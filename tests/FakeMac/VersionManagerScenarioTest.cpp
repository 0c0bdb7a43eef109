#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Writers/JEnvRunner.h"

#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class VersionManagers : public FakeMacScenario { };

TEST_F(VersionManagers, jenv_receives_a_jdk_path_with_a_blank_a_quote_and_a_dollar_sign_unchanged)
{
    // jEnv set up the usual way: its bin folder on PATH and its init in ~/.zshrc.
    installJEnv();
    writeFile(home(QStringLiteral(".zshrc")),
        "export PATH=\"$HOME/.jenv/bin:$PATH\"\neval \"$(jenv init -)\"\n");
    const QString jdkHome
        = installJDK(JDKBundle::zulu21().named(QStringLiteral("zulu 21 'ca' $HOME.jdk")));

    const SystemProfile profile = profiler().profile();
    ASSERT_TRUE(profile.jenvRoot);
    ASSERT_EQ(profile.javaState.installedJDKs.size(), 1);
    const JDKInfo jdk = profile.javaState.installedJDKs.first();
    ASSERT_EQ(plainPath(jdk.path), jdkHome);
    const JEnvRunner jenv(*profile.jenvRoot, shell, fs);
    EXPECT_TRUE(jenv.zshrcActivationLines().isEmpty());
    forgetCalls();

    const QList<StreamEvent> events = test::collect(jenv.addAndSetGlobal(jdk.path, 21), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0));
    EXPECT_THAT(outputLines(events),
        ElementsAre(QStringLiteral("export plugin activated"), QStringLiteral("21.0.1 added"),
            QStringLiteral("21 added")));
    // The user's ~/.zshrc ran jenv init first, then the script's steps in order.
    QList<QStringList> commands;
    for (const ToolCall &call : calls(QStringLiteral("jenv")))
        commands.append(call.list());
    EXPECT_EQ(commands,
        (QList<QStringList> {
            { QStringLiteral("init"), QStringLiteral("-") },
            { QStringLiteral("enable-plugin"), QStringLiteral("export") },
            { QStringLiteral("add"), jdkHome },
            { QStringLiteral("rehash") },
            { QStringLiteral("global"), QStringLiteral("21") },
        }));
    EXPECT_EQ(QFileInfo(home(QStringLiteral(".jenv/versions/21"))).symLinkTarget(), jdkHome);
    EXPECT_EQ(readFile(home(QStringLiteral(".jenv/version"))), "21\n");
}

TEST_F(VersionManagers, sdkmans_java_home_from_zshrc_is_what_the_probe_and_the_verifier_see)
{
    installSDKMAN();
    writeJDKHome(
        JDKBundle::temurin21(), home(QStringLiteral(".sdkman/candidates/java/21.0.2-tem")));
    ASSERT_TRUE(QFile::link(
        QStringLiteral("21.0.2-tem"), home(QStringLiteral(".sdkman/candidates/java/current"))));
    writeFile(home(QStringLiteral(".zshrc")),
        "#THIS MUST BE AT THE END OF THE FILE FOR SDKMAN TO WORK!!!\n"
        "export SDKMAN_DIR=\"$HOME/.sdkman\"\n"
        "[[ -s \"$HOME/.sdkman/bin/sdkman-init.sh\" ]] && source "
        "\"$HOME/.sdkman/bin/sdkman-init.sh\"\n");
    const QString systemJDK = installJDK(JDKBundle::temurin21());
    const QString sdkmanJavaHome = home(QStringLiteral(".sdkman/candidates/java/current"));

    const SystemProfile profile = profiler().profile();

    EXPECT_TRUE(profile.sdkmanRoot.has_value());
    EXPECT_EQ(profile.javaState.javaHomeInActiveShell, sdkmanJavaHome);
    const Verifier::Result verified = verifier().verify();
    EXPECT_EQ(verified.javaHomeValue, sdkmanJavaHome);
    EXPECT_THAT(verified.javaVersionOutput.toStdString(), HasSubstr("Temurin-21.0.2+13"));
    EXPECT_TRUE(verified.isPassing(true));
    // The rules compare JAVA_HOME with the homes of the listed JDKs character for character, and
    // SDKMAN's value is its own "current" link, which no listed JDK has: the same Temurin 21 as a
    // system JDK is therefore reported with JAVA_HOME unset, never as D4_ModernHomeSet.
    const Diagnosis diagnosis = JavaProfile().diagnose(profile.javaState);
    ASSERT_TRUE(diagnosis.is<Diagnosis::D2_HomeUnset>()) << diagnosis.title().toStdString();
    EXPECT_EQ(
        diagnosis.as<Diagnosis::D2_HomeUnset>()->detectedJDK.path, QUrl::fromLocalFile(systemJDK));
}

} // namespace
} // namespace qora::fakemac
