/*
 * Runs the install of Temurin 25 on a faked Mac that starts without Java and checks what each way
 * of ending leaves behind. A scenario sets the reply of the password dialog, starts install(25,
 * prompt), reads its events and then looks at the logged tool calls, the files and the child
 * processes. The first test goes on from a successful install through the .zprofile preview and
 * apply to a good diagnosis; the other three end in a cancel, an error or a stopped stream. The
 * reply has to be set before the install starts, since the dialog comes up during the run.
 */
#include "tests/FakeMac/FakeMacScenario.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Services/Writers/ZprofileWriter.h"
#include "tests/Support/TestSupport.h"

#include <QFileInfo>

#include <gmock/gmock.h>

namespace qora::fakemac {
namespace {

using ::testing::HasSubstr;
using Event = PKGInstaller::Event;

const QString prompt
    = QStringLiteral("Enter Mac password to install Temurin to /Library/Java/JavaVirtualMachines/");
// The same value goes into publish and into the expected request target, so the two can't drift
// apart on a build for another architecture.
const QString architecture = QString::fromLatin1(build::adoptiumArchitecture);

// A Mac with no Java at all, and Temurin 25 published by the release service.
class NoJavaMac : public FakeMacScenario {
protected:
    void SetUp() override
    {
        FakeMacScenario::SetUp();
        // A skip raised in the base SetUp only returns from that function, so without this check
        // the package would still be built and published.
        if (IsSkipped())
            return;
        package = jdkPackage(JDKBundle::temurin25());
        adoptium.publish(25, package, architecture);
    }

    QByteArray package;
};

TEST_F(NoJavaMac, installing_the_package_and_applying_the_zprofile_diff_gets_java_and_java_home)
{
    const QByteArray oldProfile = "# my own settings\nexport EDITOR=vim\n";
    writeFile(home(QStringLiteral(".zprofile")), oldProfile);
    setDialogReply(DialogReply::answer);

    // The Java locator finds nothing, and the java stub on the path cannot run anything.
    const SystemProfile before = profiler().profile();
    EXPECT_EQ(JavaProfile().diagnose(before.javaState), Diagnosis(Diagnosis::D1_NoJDK {}));
    // The path is reported although the verdict above is D1_NoJDK, so a java found on the path
    // does not by itself count as an installed Java.
    EXPECT_EQ(before.javaState.whichJava, QStringLiteral("/usr/bin/java"));
    EXPECT_EQ(before.homebrewPrefix, std::nullopt);
    EXPECT_EQ(before.xcodeCommandLineToolsPath, std::nullopt);

    const QList<Event> events = test::collect(pkgInstaller().install(25, prompt), patience);
    // The whole list is compared, so a repeated or reordered step fails too. The download appears
    // as one event, with both numbers equal to the package size.
    EXPECT_EQ(withoutSlowResponses(events),
        (QList<Event> { Event::fetching(), Event::downloading(package.size(), package.size()),
            Event::verifying(), Event::installing(), Event::completed() }));

    ASSERT_FALSE(adoptium.requests().isEmpty());
    // The target is matched as one string: the query parameters must keep the order architecture,
    // image_type, os.
    EXPECT_EQ(adoptium.requests().first().target,
        "/v3/assets/latest/25/hotspot?architecture=" + architecture.toLatin1()
            + "&image_type=jdk&os=mac");
    // One administrator prompt, whose shell command ran the system installer on the download.
    const QList<ToolCall> prompts = calls(QStringLiteral("osascript"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_EQ(prompts[0].text(QStringLiteral("kind")), QStringLiteral("admin"));
    EXPECT_EQ(prompts[0].text(QStringLiteral("prompt")), prompt);
    EXPECT_EQ(prompts[0].text(QStringLiteral("command")),
        QStringLiteral("/usr/sbin/installer -pkg '") + downloadedPackagePath(25)
            + QStringLiteral("' -target /"));
    const QList<ToolCall> installs = calls(QStringLiteral("installer"));
    ASSERT_EQ(installs.size(), 1);
    EXPECT_EQ(installs[0].text(QStringLiteral("installed")), QStringLiteral("temurin-25.jdk"));
    // The download is removed after a successful install as well as after the failures tested
    // below.
    EXPECT_FALSE(QFileInfo::exists(downloadedPackagePath(25)));

    // A new Terminal window now has Java, but JAVA_HOME is still unset.
    const Verifier::Result installed = verifier().verify();
    EXPECT_EQ(installed.javaVersionExitCode, 0);
    EXPECT_THAT(installed.javaVersionOutput.toStdString(),
        HasSubstr("OpenJDK Runtime Environment Temurin-25+36"));
    EXPECT_EQ(installed.javaHomeValue, std::nullopt);
    // The argument decides whether the missing JAVA_HOME counts: the same result passes with false
    // and fails with true.
    EXPECT_TRUE(installed.isPassing(false));
    EXPECT_FALSE(installed.isPassing(true));

    const ZprofileWriter writer(
        FileAppendWriter(QUrl::fromLocalFile(home(QStringLiteral(".zprofile"))), fs));
    const FileAppendWriter::DiffPreview preview = writer.preview();
    // An ASSERT, since with the setting already present there would be no change to apply and the
    // file checks below would mean nothing.
    ASSERT_FALSE(preview.alreadySet);
    EXPECT_EQ(preview.originalContents, QString::fromUtf8(oldProfile));
    writer.writer.apply(preview);
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile.bak"))), oldProfile);
    EXPECT_EQ(readFile(home(QStringLiteral(".zprofile"))), preview.proposedContents.toUtf8());

    const QString temurinHome = jvmFolder() + QStringLiteral("/temurin-25.jdk/Contents/Home");
    const Verifier::Result fixed = verifier().verify();
    EXPECT_EQ(fixed.javaHomeValue, temurinHome);
    EXPECT_TRUE(fixed.isPassing(true));

    // The block asks the locator at each shell start, so JAVA_HOME names the locator's home
    // exactly and the Mac is now diagnosed as set up.
    const Diagnosis after = JavaProfile().diagnose(profiler().profile().javaState);
    // The next check dereferences the result of as(), so any other diagnosis has to stop the test
    // here.
    ASSERT_TRUE(after.is<Diagnosis::D4_ModernHomeSet>()) << after.title().toStdString();
    EXPECT_EQ(after.as<Diagnosis::D4_ModernHomeSet>()->detectedJDK.path,
        QUrl::fromLocalFile(temurinHome));
}

TEST_F(NoJavaMac, cancelling_the_password_dialog_ends_the_run_canceled_and_leaves_nothing)
{
    setDialogReply(DialogReply::cancel);

    const QList<Event> events = test::collect(pkgInstaller().install(25, prompt), patience);

    ASSERT_FALSE(events.isEmpty());
    EXPECT_EQ(events.last(), Event::canceled());
    // The run had reached installing before it was canceled, so this is the dialog being refused
    // and not a download that stopped early.
    EXPECT_TRUE(events.contains(Event::installing()));
    const QList<ToolCall> prompts = calls(QStringLiteral("osascript"));
    ASSERT_EQ(prompts.size(), 1);
    EXPECT_FALSE(isRunning(prompts[0].text(QStringLiteral("pid")).toLongLong()));
    EXPECT_TRUE(calls(QStringLiteral("installer")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(jvmFolder() + QStringLiteral("/temurin-25.jdk")));
    EXPECT_FALSE(QFileInfo::exists(downloadedPackagePath(25)));
    EXPECT_TRUE(test::waitUntil([] { return childProcesses().isEmpty(); }, patience))
        << "children left: " << childProcesses().size();
}

TEST_F(NoJavaMac, a_failed_administrator_install_ends_with_the_message_of_osascript)
{
    const struct {
        const char *situation;
        bool brokenPackage;
        DialogReply reply;
        QString message; // the end of osascript's error line
    } cases[] = {
        { "the prompt fails", false, DialogReply::fail,
            QStringLiteral("execution error: An error of type -10810 has occurred. (-10810)") },
        { "the installer rejects the package", true, DialogReply::answer,
            QStringLiteral("execution error: installer: Error - the package path specified was "
                           "invalid: '%1'. (1)")
                .arg(downloadedPackagePath(25)) },
    };
    for (const auto &failure : cases) {
        SCOPED_TRACE(failure.situation);
        // Comes before publish and setDialogReply, so each case sets up its package and reply on a
        // reset Mac.
        resetMac();
        // A broken package still carries its true checksum: only the installer can tell.
        adoptium.publish(
            25, failure.brokenPackage ? QByteArray("not a package") : package, architecture);
        setDialogReply(failure.reply);

        const QList<Event> events = test::collect(pkgInstaller().install(25, prompt), patience);

        ASSERT_FALSE(events.isEmpty());
        const auto *error = std::get_if<Event::Error>(&events.last().value);
        ASSERT_NE(error, nullptr) << ::testing::PrintToString(events.last());
        // Only the two ends of the line are compared: it has to start with "0:" and end with the
        // case's message, and what stands between them is left open.
        EXPECT_TRUE(error->message.startsWith(QStringLiteral("0:")))
            << error->message.toStdString();
        EXPECT_TRUE(error->message.endsWith(failure.message)) << error->message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(jvmFolder() + QStringLiteral("/temurin-25.jdk")));
        EXPECT_FALSE(QFileInfo::exists(downloadedPackagePath(25)));
    }
}

TEST_F(NoJavaMac, closing_the_sheet_while_the_password_dialog_is_open_stops_it_and_cleans_up)
{
    setDialogReply(DialogReply::stayOpen);

    AsyncStream<Event> stream = pkgInstaller().install(25, prompt);
    std::optional<Event> event;
    // Stops at installing, at a final event or at the end of the stream. Without the last two, a
    // failed download would leave the loop waiting for an installing event that never comes.
    do
        event = test::nextEvent(stream, patience);
    while (event && *event != Event::installing() && !isFinal(*event));
    ASSERT_EQ(event, Event::installing());
    // The installing event does not yet show that the dialog is up. Cancelling before the
    // dialog-open entry is logged would test a different moment, and dialog-pid might not be there
    // to read.
    ASSERT_TRUE(test::waitUntil(
        [] {
            const QList<ToolCall> prompts = calls(QStringLiteral("osascript"));
            return !prompts.isEmpty() && prompts[0].has(QStringLiteral("dialog-open"));
        },
        patience));
    const ToolCall dialog = calls(QStringLiteral("osascript")).first();
    const qint64 osascript = dialog.text(QStringLiteral("pid")).toLongLong();
    const qint64 dialogWindow = dialog.text(QStringLiteral("dialog-pid")).toLongLong();
    ASSERT_TRUE(QFileInfo::exists(downloadedPackagePath(25)));
    ASSERT_TRUE(isRunning(osascript));

    stream.cancel();

    // The whole process group goes, the dialog's own child included.
    EXPECT_TRUE(test::waitUntil(
        [&] { return !isRunning(osascript) && !isRunning(dialogWindow); }, patience));
    // The cleanup need not be finished when cancel() returns, so the absence of the file is
    // awaited.
    EXPECT_TRUE(
        test::waitUntil([&] { return !QFileInfo::exists(downloadedPackagePath(25)); }, patience));
    EXPECT_TRUE(test::waitUntil([] { return childProcesses().isEmpty(); }, patience));
    EXPECT_TRUE(calls(QStringLiteral("installer")).isEmpty());
}

} // namespace
} // namespace qora::fakemac
