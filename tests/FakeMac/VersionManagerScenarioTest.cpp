/*
 * Runs jEnv, SDKMAN and mise in a staged Mac home and checks that what a runner changed is then
 * seen by profiling, verification and diagnosis. A test first installs JDKs and a manager and
 * writes ~/.zshrc, then builds a runner on the shared shell and fs and collects its StreamEvents.
 * It checks the final status, the printed lines and the links or config files left behind. Staging
 * has to come before profiling, because a SystemProfile is a snapshot that later file changes do
 * not reach. The mise tests use a real mise and skip themselves when there is a reason not to run
 * it.
 */
#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Writers/JEnvRunner.h"
#include "QORAEngine/Services/Writers/MiseRunner.h"
#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;

// A Java whose version is an early-access build: jEnv names it "22-ea" and, as its major, "22".
JDKBundle earlyAccess22()
{
    JDKBundle bundle = JDKBundle::corretto22().named(QStringLiteral("jdk-22.jdk"));
    // version and versionText are replaced together, or the bundle would call itself "22-ea" while
    // its version text still told of corretto22's build.
    bundle.version = QStringLiteral("22-ea");
    bundle.versionText
        = QStringLiteral("openjdk version \"22-ea\" 2024-03-19\n"
                         "OpenJDK Runtime Environment (build 22-ea+27-2262)\n"
                         "OpenJDK 64-Bit Server VM (build 22-ea+27-2262, mixed mode)");
    return bundle;
}

class VersionManagers : public FakeMacScenario {
protected:
    // The argument lists that jenv was called with, in order.
    static QList<QStringList> jenvCalls()
    {
        QList<QStringList> commands;
        for (const ToolCall &call : calls(QStringLiteral("jenv")))
            commands.append(call.list());
        return commands;
    }

    // Profiles anew on each call, so a diagnosis taken after a runner has finished sees its
    // changes. A profile kept from before the run would not.
    Diagnosis diagnose() const { return JavaProfile().diagnose(profiler().profile().javaState); }
};

// Pasted unquoted into a shell command, this folder name would be split at its blanks, lose its
// quotes and have $HOME replaced. The path is therefore compared at both ends: as the argument
// that jenv received and as the target of the link it made.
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
    // plainPath drops a trailing slash from the URL's path, so the result can be compared with the
    // plain text from installJDK.
    ASSERT_EQ(plainPath(jdk.path), jdkHome);
    const JEnvRunner jenv(*profile.jenvRoot, shell, fs);
    // Both lines are in ~/.zshrc already, so there is nothing left to offer the user.
    EXPECT_TRUE(jenv.zshrcActivationLines().isEmpty());
    // Clears the record so that jenvCalls() below holds what addAndSetGlobal caused and nothing
    // from the profiling above.
    forgetCalls();

    const QList<StreamEvent> events = test::collect(jenv.addAndSetGlobal(jdk.path, 21), patience);

    // This has to end the test on failure: last() must not be called on an empty list.
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0));
    // jEnv's green "added" lines come without their colour codes; the major is one of its names.
    EXPECT_THAT(outputLines(events),
        ElementsAre(QStringLiteral("export plugin activated"),
            QStringLiteral("zulu64-21.0.1 added"), QStringLiteral("21.0.1 added"),
            QStringLiteral("21.0 added"), QStringLiteral("21 added"),
            QStringLiteral("Running: jenv global 21")));
    const QList<QStringList> commands = jenvCalls();
    EXPECT_THAT(commands, Contains(QStringList { QStringLiteral("add"), jdkHome }));
    EXPECT_THAT(commands,
        Contains(QStringList { QStringLiteral("sh-enable-plugin"), QStringLiteral("export") }));
    // Together with the check above, this pins the form of the command that reaches jenv:
    // sh-enable-plugin, not enable-plugin.
    EXPECT_THAT(commands,
        Not(Contains(QStringList { QStringLiteral("enable-plugin"), QStringLiteral("export") })));
    // The order matters. `jenv global 21` can select the name only after `jenv add` has made
    // .jenv/versions/21.
    EXPECT_EQ(commands.last(), (QStringList { QStringLiteral("global"), QStringLiteral("21") }));
    EXPECT_EQ(QFileInfo(home(QStringLiteral(".jenv/versions/21"))).symLinkTarget(), jdkHome);
    EXPECT_EQ(readFile(home(QStringLiteral(".jenv/version"))), "21\n");
}

// Here ~/.zshrc has no jEnv lines, so the runner has to work without them and leave the file as it
// is. The early-access case runs through like this: "22-ea" is diagnosed with major 22, `jenv
// global 22` selects it, and JAVA_HOME becomes ~/.jenv/versions/22.
TEST_F(VersionManagers, jenv_without_its_zshrc_lines_enables_export_so_the_next_shell_has_java_home)
{
    const struct {
        const char *name;
        JDKBundle bundle;
        // The name expected after `jenv global`, which is also the last part of the version link's
        // path.
        QString global;
    } cases[] = {
        { "Temurin 21.0.2", JDKBundle::temurin21(), QStringLiteral("21") },
        // The major that the diagnosis reads from "22-ea" is the one jEnv gives it.
        { "an early-access 22", earlyAccess22(), QStringLiteral("22") },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the case a Mac of its own. The second one would otherwise start with the first
        // one's JDK and jEnv links in place.
        resetMac();
        installJEnv();
        const QByteArray zshrc = "# my own settings\nsetopt AUTO_CD\n";
        writeFile(home(QStringLiteral(".zshrc")), zshrc);
        const QString jdkHome = installJDK(c.bundle);

        const SystemProfile before = profiler().profile();
        ASSERT_TRUE(before.jenvRoot);
        const Diagnosis unset = JavaProfile().diagnose(before.javaState);
        // The next line takes the JDK out of the D2 value, so another diagnosis has to end the
        // test here.
        ASSERT_TRUE(unset.is<Diagnosis::D2_HomeUnset>()) << unset.title().toStdString();
        const JDKInfo jdk = unset.as<Diagnosis::D2_HomeUnset>()->detectedJDK;
        const JEnvRunner jenv(*before.jenvRoot, shell, fs);
        // A JDK named by D2 is a modern one, so it has a major to dereference. The major is 64
        // bits wide, but 21 and 22 fit an int.
        const int major = int(*jdk.majorVersion());

        const QList<StreamEvent> events
            = test::collect(jenv.addAndSetGlobal(jdk.path, major), patience);
        ASSERT_FALSE(events.isEmpty());
        EXPECT_EQ(events.last(), StreamEvent::completed(0))
            << outputLines(events).join(u'\n').toStdString();
        EXPECT_THAT(outputLines(events), Contains(QStringLiteral("export plugin activated")));
        EXPECT_THAT(
            outputLines(events), Contains(QStringLiteral("Running: jenv global ") + c.global));
        EXPECT_TRUE(QFileInfo(home(QStringLiteral(".jenv/plugins/export"))).isSymLink());
        EXPECT_EQ(readFile(home(QStringLiteral(".zshrc"))), zshrc)
            << "the lines are the user's to add";

        // The user applies the offered lines; a new shell then has jEnv's JAVA_HOME, a link to
        // the JDK, and the JDK is diagnosed as set.
        writeFile(home(QStringLiteral(".zshrc")),
            zshrc + jenv.zshrcActivationLines().join(u'\n').toUtf8() + '\n');
        const QString versionLink = home(QStringLiteral(".jenv/versions/")) + c.global;
        const Verifier::Result verified = verifier().verify();
        // JAVA_HOME keeps the path of the link itself. The diagnosis below follows the link and
        // names the JDK's own folder.
        EXPECT_EQ(verified.javaHomeValue, versionLink);
        EXPECT_TRUE(verified.isPassing(true)) << verified.javaVersionOutput.toStdString();
        const Diagnosis set = diagnose();
        ASSERT_TRUE(set.is<Diagnosis::D4_ModernHomeSet>()) << set.title().toStdString();
        EXPECT_EQ(plainPath(set.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK.path), jdkHome);
    }
}

// JAVA_HOME holds the text of a link, while the JDKs are listed by their folders. The diagnosis
// has to bring the two together through the folder that the link reaches.
TEST_F(VersionManagers, sdkmans_java_home_is_its_current_link_which_names_the_jdk_it_reaches)
{
    installSDKMAN();
    writeJDKHome(
        JDKBundle::temurin21(), home(QStringLiteral(".sdkman/candidates/java/21.0.2-tem")));
    // The target is relative, so it is looked up in the folder where the link stands and means the
    // 21.0.2-tem folder written above.
    ASSERT_TRUE(QFile::link(
        QStringLiteral("21.0.2-tem"), home(QStringLiteral(".sdkman/candidates/java/current"))));
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    // The same bundle a second time, in the system's place. Version and version output are now
    // equal for both JDKs, so only path and source can tell which one was named.
    installJDK(JDKBundle::temurin21());
    const QString sdkmanJavaHome = home(QStringLiteral(".sdkman/candidates/java/current"));

    const SystemProfile profile = profiler().profile();

    EXPECT_TRUE(profile.sdkmanRoot.has_value());
    // The profile keeps the link's path as the shell gave it; it does not put the resolved folder
    // in its place.
    EXPECT_EQ(profile.javaState.javaHomeInActiveShell, sdkmanJavaHome);
    const Verifier::Result verified = verifier().verify();
    EXPECT_EQ(verified.javaHomeValue, sdkmanJavaHome);
    EXPECT_THAT(verified.javaVersionOutput.toStdString(), HasSubstr("Temurin-21.0.2+13"));
    EXPECT_TRUE(verified.isPassing(true));
    // The system's Temurin 21 and SDKMAN's are two JDKs; "current" reaches SDKMAN's.
    ASSERT_EQ(profile.javaState.installedJDKs.size(), 2);
    const Diagnosis diagnosis = JavaProfile().diagnose(profile.javaState);
    ASSERT_TRUE(diagnosis.is<Diagnosis::D4_ModernHomeSet>()) << diagnosis.title().toStdString();
    const JDKInfo named = diagnosis.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK;
    EXPECT_EQ(plainPath(named.path), home(QStringLiteral(".sdkman/candidates/java/21.0.2-tem")));
    EXPECT_EQ(named.source, JDKSource::sdkman);
}

// The runner is given only the major 25 and has to find the full identifier, 25.0.1-tem, in
// SDKMAN's list before it can install and select it. The published 21.0.2-tem is there to be
// passed over.
TEST_F(VersionManagers, sdkman_installs_its_newest_temurin_of_the_major_and_a_new_shell_has_it)
{
    installSDKMAN();
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    JDKBundle temurin25 = JDKBundle::temurin25();
    // Made to agree with the identifier it is published under; the last diagnosis reads this
    // version back.
    temurin25.version = QStringLiteral("25.0.1");
    publishSDKMANJava(temurin25, QStringLiteral("25.0.1-tem"));
    publishSDKMANJava(JDKBundle::temurin21(), QStringLiteral("21.0.2-tem"));
    const SDKMANRunner sdkman(QUrl::fromLocalFile(home(QStringLiteral(".sdkman"))), shell, fs);
    // Publishing only puts a version on offer. Until an install there is no JDK on this Mac.
    ASSERT_TRUE(diagnose().is<Diagnosis::D1_NoJDK>());

    // The major alone is no identifier of SDKMAN's.
    const QList<StreamEvent> refused = test::collect(sdkman.sdk("install java '25-tem'"), patience);
    // SDKMAN turns down "25-tem", which is why installNewestTemurin cannot simply build the name
    // from the major. The failed command's status, 1, arrives as the last event.
    EXPECT_THAT(outputLines(refused),
        Contains(QStringLiteral("Stop! java 25-tem is not available. Possible causes:")));
    EXPECT_EQ(refused.last(), StreamEvent::completed(1));

    const QList<StreamEvent> events = test::collect(sdkman.installNewestTemurin(25), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0));
    const QStringList lines = outputLines(events);
    // Other lines and their order are left open. In the command itself, && keeps `sdk default`
    // from running after a failed install.
    EXPECT_THAT(lines,
        IsSupersetOf({ QStringLiteral("Running: sdk install java 25.0.1-tem && sdk default java "
                                      "25.0.1-tem"),
            QStringLiteral("Installing: java 25.0.1-tem"), QStringLiteral("Done installing!"),
            QStringLiteral("Setting java 25.0.1-tem as default."),
            QStringLiteral("setting java 25.0.1-tem as the default version for all shells.") }));
    for (const QString &line : lines)
        EXPECT_FALSE(line.contains(QChar(0x1b))) << line.toStdString();
    EXPECT_EQ(QFileInfo(home(QStringLiteral(".sdkman/candidates/java/current"))).symLinkTarget(),
        home(QStringLiteral(".sdkman/candidates/java/25.0.1-tem")));

    const Diagnosis diagnosis = diagnose();
    ASSERT_TRUE(diagnosis.is<Diagnosis::D4_ModernHomeSet>()) << diagnosis.title().toStdString();
    const JDKInfo named = diagnosis.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK;
    EXPECT_EQ(named.version, QStringLiteral("25.0.1"));
    EXPECT_EQ(named.source, JDKSource::sdkman);
}

// The wanted version is published and then put out of reach, so the failure comes from the missing
// connection and not from a missing version.
TEST_F(VersionManagers, sdkman_offline_offers_nothing_to_install_and_says_so)
{
    installSDKMAN();
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    publishSDKMANJava(JDKBundle::temurin25(), QStringLiteral("25.0.1-tem"));
    takeSDKMANOffline();
    const SDKMANRunner sdkman(QUrl::fromLocalFile(home(QStringLiteral(".sdkman"))), shell, fs);

    const QList<StreamEvent> events = test::collect(sdkman.installNewestTemurin(25), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(1));
    // The explanation comes last, followed by status 1, so a reader of the output ends on the
    // reason.
    EXPECT_EQ(outputLines(events).last(),
        QStringLiteral("SDKMAN offers no Temurin 25 for this Mac in `sdk list java`."));
    EXPECT_FALSE(QFileInfo::exists(home(QStringLiteral(".sdkman/candidates/java"))));
}

// The name 21.0.2-local is taken by a link to Zulu while Temurin is to be registered. localVersion
// answers with 21.0.2-local-2 and false, and once that link exists, with the same name and true.
TEST_F(VersionManagers, sdkman_keeps_a_local_version_that_names_another_jdk_so_a_new_name_is_made)
{
    installSDKMAN();
    writeFile(home(QStringLiteral(".zshrc")), sdkmanZshrcLines());
    const QString zulu = installJDK(JDKBundle::zulu21());
    const QString temurin = installJDK(JDKBundle::temurin21());
    const QString java = home(QStringLiteral(".sdkman/candidates/java/"));
    // A fresh SDKMAN has no java folder yet, and making the link would fail without its parent
    // folder.
    QDir().mkpath(java);
    ASSERT_TRUE(QFile::link(zulu, java + QStringLiteral("21.0.2-local")));
    const SDKMANRunner sdkman(QUrl::fromLocalFile(home(QStringLiteral(".sdkman"))), shell, fs);
    const QUrl jdk = QUrl::fromLocalFile(temurin);

    // Registering under the taken name succeeds and defaults the other JDK.
    const QList<StreamEvent> taken
        = test::collect(sdkman.linkAndDefault(QStringLiteral("21.0.2-local"), jdk), patience);
    EXPECT_THAT(outputLines(taken),
        Contains(QStringLiteral("Stop! java 21.0.2-local is already installed.")));
    // The status is 0 although nothing was linked, so it cannot tell the caller that the other JDK
    // became the default. Asking localVersion for a name first avoids this.
    EXPECT_EQ(taken.last(), StreamEvent::completed(0));
    EXPECT_EQ(QFileInfo(java + QStringLiteral("21.0.2-local")).symLinkTarget(), zulu);
    EXPECT_THAT(verifier().verify().javaVersionOutput.toStdString(), HasSubstr("Zulu21.30+15-CA"));

    const std::optional<SDKMANRunner::LocalVersion> local
        = sdkman.localVersion(QStringLiteral("21.0.2-local"), jdk);
    // Ends the test if there is no value, because local is dereferenced in the next step.
    ASSERT_EQ(local, (SDKMANRunner::LocalVersion { QStringLiteral("21.0.2-local-2"), false }));
    const QList<StreamEvent> events
        = test::collect(sdkman.linkAndDefault(local->name, jdk), patience);

    EXPECT_EQ(events.last(), StreamEvent::completed(0))
        << outputLines(events).join(u'\n').toStdString();
    EXPECT_EQ(QFileInfo(java + QStringLiteral("21.0.2-local-2")).symLinkTarget(), temurin);
    const Verifier::Result verified = verifier().verify();
    EXPECT_THAT(verified.javaVersionOutput.toStdString(), HasSubstr("Temurin-21.0.2+13"));
    EXPECT_TRUE(verified.isPassing(true));
    // Made on this run, the name is the JDK's from now on.
    EXPECT_EQ(sdkman.localVersion(QStringLiteral("21.0.2-local"), jdk),
        (SDKMANRunner::LocalVersion { QStringLiteral("21.0.2-local-2"), true }));
}

// mise as its own script installs it, activated in ~/.zshrc.
class RealMise : public VersionManagers {
protected:
    void SetUp() override
    {
        VersionManagers::SetUp();
        // A skip inside the base SetUp() returns from that function only, so it has to be asked
        // for here before the set-up goes on.
        if (IsSkipped())
            return;
        // An empty reason means that mise can be used; other text skips the test and is shown as
        // the cause.
        if (const QString why = whyNoRealMise(); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        installMise();
        writeFile(home(QStringLiteral(".zshrc")), "eval \"$(mise activate zsh)\"\n");
    }

    // Gives a temporary runner. In the calls below it lives until test::collect has returned, so
    // it outlasts the stream it started.
    MiseRunner mise() const { return MiseRunner(QUrl::fromLocalFile(realMise()), shell, fs); }
    // Without a version this is the folder that holds the versions.
    static QString installs(const QString &version = {}) { return miseJavaFolder(version); }
    static QByteArray globalConfig()
    {
        // A config file that does not exist reads as empty text, so a test can check that no Java
        // is selected without asking for the file first.
        return readFile(home(QStringLiteral(".config/mise/config.toml"))).value_or(QByteArray());
    }
};

TEST_F(RealMise, a_jdk_the_mac_has_is_linked_selected_and_then_diagnosed_as_set)
{
    const QString jdkHome = installJDK(JDKBundle::temurin21());
    const Diagnosis unset = diagnose();
    ASSERT_TRUE(unset.is<Diagnosis::D2_HomeUnset>()) << unset.title().toStdString();

    const QList<StreamEvent> events = test::collect(
        mise().linkAndUse(QStringLiteral("temurin-21.0.2"), QUrl::fromLocalFile(jdkHome)),
        patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0))
        << outputLines(events).join(u'\n').toStdString();
    // mise holds a link to the JDK, not a copy of its own.
    EXPECT_EQ(QFileInfo(installs(QStringLiteral("temurin-21.0.2"))).symLinkTarget(), jdkHome);
    EXPECT_THAT(globalConfig().toStdString(), HasSubstr("java = \"temurin-21.0.2\""));
    // JAVA_HOME is the path of mise's link, while the diagnosis further down names the system
    // folder behind it.
    EXPECT_EQ(verifier().verify().javaHomeValue, installs(QStringLiteral("temurin-21.0.2")));
    const SystemProfile profile = profiler().profile();
    // One JDK can now be reached by two paths, its own and mise's link, and must still be listed
    // once.
    ASSERT_EQ(profile.javaState.installedJDKs.size(), 1) << "the link is the system's JDK";
    const Diagnosis set = JavaProfile().diagnose(profile.javaState);
    ASSERT_TRUE(set.is<Diagnosis::D4_ModernHomeSet>()) << set.title().toStdString();
    EXPECT_EQ(plainPath(set.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK.path), jdkHome);
}

TEST_F(RealMise, a_jdk_mise_holds_is_found_selected_and_then_diagnosed_as_set)
{
    // mise's shorter names are links to the version folder.
    const QString version
        = installMiseJava(JDKBundle::temurin21(), QStringLiteral("temurin-21.0.2"));
    // A second entry for the same version. The size of 1 below shows that such a short name is not
    // taken for another JDK.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("./temurin-21.0.2"), installs(QStringLiteral("temurin-21"))));

    const SystemProfile before = profiler().profile();
    ASSERT_EQ(before.javaState.installedJDKs.size(), 1);
    const JDKInfo held = before.javaState.installedJDKs.first();
    EXPECT_EQ(plainPath(held.path), version);
    EXPECT_EQ(held.source, JDKSource::mise);
    EXPECT_TRUE(JavaProfile().diagnose(before.javaState).is<Diagnosis::D2_HomeUnset>());

    const QList<StreamEvent> events
        = test::collect(mise().use(QStringLiteral("temurin-21.0.2")), patience);
    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), StreamEvent::completed(0))
        << outputLines(events).join(u'\n').toStdString();

    const Diagnosis set = diagnose();
    ASSERT_TRUE(set.is<Diagnosis::D4_ModernHomeSet>()) << set.title().toStdString();
    // Compares the whole JDKInfo, so selecting the JDK must not change how it is described, its
    // source included.
    EXPECT_EQ(set.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK, held);
}

TEST_F(RealMise, a_jdk_mise_cannot_link_fails_clearly_and_nothing_is_downloaded)
{
    const QString jdkHome = installJDK(JDKBundle::temurin21());
    const QString other = installJDK(JDKBundle::zulu21());
    const struct {
        const char *name;
        // Brings about the failure. It runs after the versions folder has been emptied and before
        // mise is called.
        std::function<void()> prepare;
        QString failure; // in mise's output
    } cases[] = {
        // The name is mise's already, for another JDK.
        { "the version is taken",
            [&] { ASSERT_TRUE(QFile::link(other, installs(QStringLiteral("temurin-21.0.2")))); },
            QStringLiteral("already exists") },
        // mise links a folder that is gone with a warning; selecting it offline then fails.
        { "the JDK is gone", [&] { ASSERT_TRUE(QDir(jdkHome).removeRecursively()); },
            QStringLiteral("offline mode is enabled") },
    };
    // The last case deletes the Temurin JDK and the loop does not install it again, so a case that
    // needs it has to stand before that one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the first case's link would still hold the name temurin-21.0.2, and the
        // second would fail with "already exists" instead of the offline message. The empty folder
        // is made again because prepare() may put a link in it.
        QDir(installs()).removeRecursively();
        QDir().mkpath(installs());
        c.prepare();

        const QList<StreamEvent> events = test::collect(
            mise().linkAndUse(QStringLiteral("temurin-21.0.2"), QUrl::fromLocalFile(jdkHome)),
            patience);

        ASSERT_FALSE(events.isEmpty());
        EXPECT_NE(events.last(), StreamEvent::completed(0));
        const QString output = outputLines(events).join(u'\n');
        EXPECT_THAT(output.toStdString(), HasSubstr(c.failure.toStdString()));
        // A failed request would leave this text in the output, so its absence shows that mise did
        // not get as far as the network.
        EXPECT_THAT(output.toStdString(), Not(HasSubstr("error sending request")));
        EXPECT_THAT(globalConfig().toStdString(), Not(HasSubstr("java")));
        // A folder that does not exist gives no entries, so the check also holds if mise never
        // made it.
        QDirIterator downloads(home(QStringLiteral(".local/share/mise/downloads")), QDir::Files,
            QDirIterator::Subdirectories);
        // The message is built only on failure, so next() is called just when there is a file to
        // name.
        EXPECT_FALSE(downloads.hasNext()) << "downloaded: " << downloads.next().toStdString();
    }
}

} // namespace
} // namespace qora::fakemac
