#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "tests/Support/TestSupport.h"

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::HasSubstr;

class LoginProfiles : public FakeMacScenario { };

TEST_F(LoginProfiles, a_banner_printed_before_the_echo_is_ignored)
{
    const QString temurin = installJDK(JDKBundle::temurin21());
    // The banner even carries the markers, with other values, before the probe's own echo.
    writeFile(home(QStringLiteral(".zprofile")),
        "echo 'Last login: Mon May 11 09:12:33 on ttys000'\n"
        "echo '__VLT_JAVA_HOME__:/not/this/one'\n"
        "echo '__VLT_VERIFY_JAVA_HOME__:/nor/this/one'\n"
        "export JAVA_HOME="
            + temurin.toUtf8() + "\n");
    writeFile(home(QStringLiteral(".zshrc")), "echo 'Welcome back, tester — have a good day'\n");

    const ProbeBundle bundle = probes().gather();
    EXPECT_EQ(bundle.javaHomeInActiveShell, temurin);
    const Diagnosis diagnosis = JavaProfile().diagnose(bundle);
    EXPECT_TRUE(diagnosis.is<Diagnosis::D4_ModernHomeSet>()) << diagnosis.title().toStdString();

    const Verifier::Result verified = verifier().verify();
    EXPECT_EQ(verified.javaHomeValue, temurin);
    EXPECT_THAT(verified.javaVersionOutput.toStdString(), HasSubstr("Last login: "));
    EXPECT_TRUE(verified.isPassing(true));
}

TEST_F(LoginProfiles, a_profile_that_hangs_is_cut_off_at_the_time_limit_and_yields_no_value)
{
    const QString temurin = installJDK(JDKBundle::temurin21());
    // Each login shell notes its pid and the pid of the command it then waits for forever.
    writeFile(home(QStringLiteral(".zprofile")),
        "export JAVA_HOME=" + temurin.toUtf8()
            + "\n"
              "echo $$ >> ~/.hanging-pids\n"
              "sleep 600 &\n"
              "echo $! >> ~/.hanging-pids\n"
              "wait\n");
    process->terminationGrace = std::chrono::milliseconds(500);
    Probes probes = this->probes();
    probes.commandTimeLimit = std::chrono::seconds(2);
    Verifier verifier = this->verifier();
    verifier.commandTimeLimit = std::chrono::seconds(2);

    const ProbeBundle bundle = probes.gather();
    EXPECT_EQ(bundle.javaHomeInActiveShell, std::nullopt);
    // The other probes are not held up by the shell.
    EXPECT_EQ(bundle.installedJDKs.size(), 1);
    EXPECT_EQ(bundle.whichJava, QStringLiteral("/usr/bin/java"));

    const Verifier::Result verified = verifier.verify();
    EXPECT_EQ(verified.javaVersionExitCode, -1);
    EXPECT_EQ(verified.javaHomeValue, std::nullopt);
    EXPECT_FALSE(verified.isPassing(false));

    // Three shells hung (the probe's and the verifier's two), and each was stopped with its child.
    const QList<QByteArray> pids = readFile(home(QStringLiteral(".hanging-pids")))
                                       .value_or(QByteArray())
                                       .trimmed()
                                       .split('\n');
    EXPECT_EQ(pids.size(), 6);
    for (const QByteArray &pid : pids)
        EXPECT_TRUE(test::waitUntil([&] { return !isRunning(pid.toLongLong()); }, patience))
            << "still running: " << pid.toStdString();
    EXPECT_TRUE(test::waitUntil([] { return childProcesses().isEmpty(); }, patience));
}

} // namespace
} // namespace qora::fakemac
