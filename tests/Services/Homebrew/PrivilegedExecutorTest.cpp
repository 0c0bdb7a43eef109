#include "QORAEngine/Services/Homebrew/PrivilegedExecutor.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Process/LiveProcessRunner.h"
#include "tests/Support/AppleScriptLiteral.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/SmallVolume.h"
#include "tests/Support/TestSupport.h"

#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace qora;
using qora::test::FakeFileSystem;
using qora::test::FileOperation;

namespace {

const QString tmp = QStringLiteral("/private/tmp/user");

// The prompt and title are held decoded, with the AppleScript escapes undone, so a test can
// compare them directly with the text it passed in.
struct Dialog {
    QString prompt;
    QString title;
    QString program;
};

// Parses the program the dialog stand-in received into its prompt and title.
Dialog parseDialogProgram(const QString &program)
{
    Dialog dialog { {}, {}, program };
    const QString head = QStringLiteral("display dialog ");
    EXPECT_TRUE(program.startsWith(head)) << program.toStdString();
    // The cursor into the program. Each readAppleScriptLiteral call moves it past the literal's
    // closing quote, so the fixed text expected next has to begin exactly there.
    qsizetype at = head.size();
    // A malformed literal becomes a visible placeholder, so parsing goes on and the test reports a
    // mismatch instead of failing on an empty optional.
    dialog.prompt
        = test::readAppleScriptLiteral(program, at).value_or(QStringLiteral("<no literal>"));
    const QString middle = QStringLiteral(" default answer \"\" with hidden answer with title ");
    EXPECT_EQ(program.mid(at, middle.size()), middle);
    at += middle.size();
    dialog.title
        = test::readAppleScriptLiteral(program, at).value_or(QStringLiteral("<no literal>"));
    // Compares everything that is left, not just a prefix: text that broke out of either literal
    // would leave something extra here.
    EXPECT_EQ(
        program.mid(at), QStringLiteral(" with icon caution\nreturn text returned of result\n"));
    return dialog;
}

// The exit code starts at -1, which no normal exit reports.
struct ScriptRun {
    int exitCode = -1;
    QByteArray standardOutput;
};

// Bash gets the script as a file to read and each argument as its own list entry, so no other
// shell splits or expands them on the way.
ScriptRun runBash(const QString &script, const QStringList &arguments = {})
{
    const ProcessResult result
        = LiveProcessRunner().run(QStringLiteral("/bin/bash"), QStringList { script } + arguments);
    return { result.exitCode, result.standardOutput.toUtf8() };
}

// A real folder holding a dialog stand-in that records the program it is given and answers
// like a user who typed a password.
class DialogStandIn {
public:
    DialogStandIn()
    {
        qora::test::writeFile(osascript(),
            "#!/bin/bash\ncat > \"$(dirname \"$0\")/program.txt\"\n"
            "printf '%s\\n' 'pa$$ \"w0rd\"'\n",
            true);
    }
    QString osascript() const { return dir.filePath(QStringLiteral("osascript")); }
    // Empty when the dialog was never called, which parseDialogProgram then reports at its first
    // check.
    QString program() const
    {
        QFile file(dir.filePath(QStringLiteral("program.txt")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    QString install(const QString &name, const QByteArray &contents) const
    {
        const QString path = dir.filePath(name);
        qora::test::writeFile(path, contents, true);
        return path;
    }

    QTemporaryDir dir;
};

// Each part would break a different kind of quoting: quotes and backslashes the AppleScript
// literal, $ and backticks the shell. The second line equals the script's here-document delimiter,
// so an unescaped line break would end the program early.
const QString awkwardText = QStringLiteral(
    "Say \"hi\" to C:\\Temp\\n, $HOME and `whoami` — it's $(id)\nVLT_ASKPASS_END\n'EOF'");

} // namespace

class PrivilegedExecutorTest : public ::testing::Test {
protected:
    PrivilegedExecutorTest()
        : fs(std::make_shared<FakeFileSystem>())
        , executor(fs)
    {
        fs->addDirectory(tmp);
        executor.temporaryDirectory = tmp;
    }

    // The full path of the one entry in the temporary folder. The count check is not fatal, so
    // with no entry the result is empty and with several it is the first.
    QString onlyPrivateFolder() const
    {
        const QStringList entries = fs->contentsOfDirectory(tmp);
        EXPECT_EQ(entries.size(), 1) << entries.join(u',').toStdString();
        return entries.isEmpty() ? QString() : tmp + u'/' + entries.first();
    }

    // Declared before the executor because members are built in this order and the executor's
    // constructor receives this pointer.
    std::shared_ptr<FakeFileSystem> fs;
    PrivilegedExecutor executor;
};

TEST_F(PrivilegedExecutorTest, prepare_makes_a_private_folder_with_two_owner_only_scripts)
{
    const auto prepared = executor.prepare(QStringLiteral("Enter password"));

    const QString folder = onlyPrivateFolder();
    // The last path component has to be the prefix and an upper-case UUID, which keeps the folders
    // of separate runs apart.
    static const QRegularExpression name(
        QStringLiteral("^vlt-priv-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    EXPECT_TRUE(name.match(folder.section(u'/', -1)).hasMatch()) << folder.toStdString();

    for (const QString &script : { QStringLiteral("/askpass.sh"), QStringLiteral("/sudo") }) {
        EXPECT_EQ(fs->attributesOfItem(folder + script).posixPermissions, 0700)
            << script.toStdString();
        // The log shows the order of steps: the permissions are set on the script's final path, so
        // the commit that puts the file there has to come first.
        EXPECT_TRUE(fs->log().indexOf(QStringLiteral("commit ") + folder + script)
            < fs->log().indexOf(QStringLiteral("setAttributes ") + folder + script));
    }
    // The -A option makes sudo ask through SUDO_ASKPASS, and the quoted "$@" passes the arguments
    // on without splitting them.
    EXPECT_EQ(fs->contents(folder + QStringLiteral("/sudo")),
        QByteArray("#!/bin/bash\nexec /usr/bin/sudo -A \"$@\""));
    const QByteArray askpass = fs->contents(folder + QStringLiteral("/askpass.sh")).value_or("");
    // The quotes around the delimiter stop bash from expanding anything in the AppleScript text.
    EXPECT_TRUE(askpass.startsWith("#!/bin/bash\n/usr/bin/osascript <<'VLT_ASKPASS_END'\n"))
        << askpass.toStdString();
    EXPECT_TRUE(askpass.contains("with title \"Veltrim for Java\" with icon caution"));

    const QString applicationPath
        = QProcessEnvironment::systemEnvironment().value(QStringLiteral("PATH"));
    // The whole map is compared, so prepare() may return these two entries and no others.
    const PrivilegedExecutor::Environment expected {
        { QStringLiteral("PATH"), folder + u':' + applicationPath },
        { QStringLiteral("SUDO_ASKPASS"), folder + QStringLiteral("/askpass.sh") },
    };
    EXPECT_EQ(prepared.environment, expected);
}

TEST_F(PrivilegedExecutorTest, each_run_gets_its_own_folder_and_clean_up_removes_only_that_one)
{
    const auto first = executor.prepare(QStringLiteral("a"));
    const auto second = executor.prepare(QStringLiteral("b"));
    ASSERT_EQ(fs->contentsOfDirectory(tmp).size(), 2);
    // Dropping the last component of the askpass path gives the run's folder. The extra file shows
    // that cleanUp() also removes what was added after prepare().
    fs->addFile(first.environment.value(QStringLiteral("SUDO_ASKPASS")).section(u'/', 0, -2)
            + QStringLiteral("/install.sh"),
        "echo");

    first.cleanUp();
    const QString remaining = onlyPrivateFolder();
    EXPECT_EQ(second.environment.value(QStringLiteral("SUDO_ASKPASS")),
        remaining + QStringLiteral("/askpass.sh"));

    second.cleanUp();
    EXPECT_TRUE(fs->contentsOfDirectory(tmp).isEmpty());
    EXPECT_NO_THROW(second.cleanUp()); // errors of a second call are ignored
}

TEST_F(PrivilegedExecutorTest, a_failing_step_throws_and_leaves_no_folder_behind)
{
    struct Case {
        const char *name;
        FileOperation operation;
    };
    // The later the failing step, the more there is to undo: when the permissions fail, the folder
    // and a committed script are already there.
    for (const Case &c : { Case { "folder", FileOperation::createDirectory },
             Case { "script write", FileOperation::stageFile },
             Case { "permissions", FileOperation::setAttributes } }) {
        SCOPED_TRACE(c.name);
        // Without this the failure of the previous case would stay active and prepare() would stop
        // before reaching the step under test.
        fs->clearFailures();
        fs->failOn(c.operation);
        try {
            executor.prepare(QStringLiteral("p"));
            ADD_FAILURE() << "prepare did not throw";
        } catch (const Error &error) {
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("injected failure")));
        }
        EXPECT_TRUE(fs->contentsOfDirectory(tmp).isEmpty());
    }
}

// A full disk at every level, from nothing free to room enough: either both scripts are there
// whole and private, or preparing fails and leaves nothing behind. An empty sudo wrapper would
// make every sudo step "succeed" doing nothing.
TEST(PrivilegedExecutorOnAFullDisk, every_fill_level_gives_both_whole_scripts_or_an_error)
{
    test::SmallVolume volume(64 * 1024);
    if (!volume.isMounted())
        GTEST_SKIP() << volume.unavailableReason().toStdString();
    PrivilegedExecutor executor(std::make_shared<LiveFileSystem>());
    executor.temporaryDirectory = volume.path();
    // The ellipsis takes three bytes in UTF-8, so the prompt has 19 + 6000 * 3 = 18019 bytes. The
    // script then spans several disk blocks and the space can run out in the middle of it.
    const QString prompt = QStringLiteral("Enter Mac password ") + QString(6000, u'…');
    // A missing file gives a marker, which keeps it apart from one that exists but is empty.
    const auto bytesOf = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    const auto permissionsOf = [](const QString &path) {
        struct stat status;
        return ::stat(QFile::encodeName(path).constData(), &status) == 0
            ? int(status.st_mode & 07777)
            : -1;
    };

    int prepared = 0;
    int refused = 0;
    volume.forEachFillLevel([&](qint64 free) {
        volume.leaveFree(free);
        try {
            const auto run = executor.prepare(prompt);
            ++prepared;
            const QString askpass = run.environment.value(QStringLiteral("SUDO_ASKPASS"));
            const QString wrapper = askpass.section(u'/', 0, -2) + QStringLiteral("/sudo");
            EXPECT_EQ(bytesOf(askpass),
                PrivilegedExecutor::askpassScript(prompt, ProductConfig::current().displayName)
                    .toUtf8());
            EXPECT_EQ(bytesOf(wrapper), PrivilegedExecutor::sudoWrapperScript().toUtf8());
            EXPECT_EQ(permissionsOf(askpass), 0700);
            EXPECT_EQ(permissionsOf(wrapper), 0700);
            run.cleanUp();
        } catch (const Error &error) {
            ++refused;
            EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("enough space")))
                << error.localizedDescription().toStdString();
        }
        // Checked after both outcomes: a prepared run has been cleaned up by now and a refused one
        // must have removed its own remains. The next level therefore starts from an empty volume.
        EXPECT_EQ(volume.entries(), QStringList());
    });
    // Both outcomes have to occur. Otherwise the levels never crossed the point where the scripts
    // just fit, and the loop proved little.
    EXPECT_GT(refused, 0);
    EXPECT_GT(prepared, 0);
}

TEST(PrivilegedExecutorEnvironment,
    path_falls_back_to_the_system_folders_when_the_application_has_none)
{
    const QString path = QStringLiteral("/opt/x:/usr/bin");
    EXPECT_EQ(PrivilegedExecutor::environmentEntries(QStringLiteral("/t/f"), &path)
                  .value(QStringLiteral("PATH")),
        QStringLiteral("/t/f:/opt/x:/usr/bin"));
    // A null pointer stands for an application without PATH. The system folders then follow the
    // private one, so a child still finds the ordinary tools.
    EXPECT_EQ(PrivilegedExecutor::environmentEntries(QStringLiteral("/t/f"), nullptr),
        (PrivilegedExecutor::Environment {
            { QStringLiteral("PATH"), QStringLiteral("/t/f:/usr/bin:/bin:/usr/sbin:/sbin") },
            { QStringLiteral("SUDO_ASKPASS"), QStringLiteral("/t/f/askpass.sh") } }));
}

// The scripts are run by the real bash, with the dialog and sudo replaced by stand-ins.
TEST_F(PrivilegedExecutorTest, askpass_shows_the_prompt_unchanged_and_prints_the_answer_for_sudo)
{
    DialogStandIn standIn;
    executor.osascriptPath = standIn.osascript();
    const auto prepared = executor.prepare(awkwardText);
    const QByteArray script
        = fs->contents(prepared.environment.value(QStringLiteral("SUDO_ASKPASS"))).value();

    const ScriptRun run = runBash(standIn.install(QStringLiteral("askpass.sh"), script));

    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.standardOutput, QByteArray("pa$$ \"w0rd\"\n"));
    const Dialog dialog = parseDialogProgram(standIn.program());
    EXPECT_EQ(dialog.prompt, awkwardText);
    EXPECT_EQ(dialog.title, QStringLiteral("Veltrim for Java"));
}

TEST(PrivilegedExecutorScripts, askpass_shows_an_awkward_title_unchanged)
{
    DialogStandIn standIn;
    const QString title = QStringLiteral("Tom's \"Java\" \\ $PATH `date`");
    // prepare() takes no title, so the script is built directly with the awkward one.
    const QString script = PrivilegedExecutor::askpassScript(
        QStringLiteral("Password:"), title, standIn.osascript());

    const ScriptRun run = runBash(standIn.install(QStringLiteral("askpass.sh"), script.toUtf8()));

    EXPECT_EQ(run.exitCode, 0);
    const Dialog dialog = parseDialogProgram(standIn.program());
    EXPECT_EQ(dialog.prompt, QStringLiteral("Password:"));
    EXPECT_EQ(dialog.title, title);
}

TEST_F(PrivilegedExecutorTest, sudo_wrapper_runs_sudo_in_askpass_mode_with_every_argument_unchanged)
{
    DialogStandIn standIn;
    // Ends each argument with a zero byte, so empty arguments and those with line breaks stay
    // distinct in the record. Status 7 is easy to tell from a failure of bash itself.
    const QString sudo = standIn.install(QStringLiteral("real-sudo"),
        "#!/bin/bash\nprintf '%s\\0' \"$@\" > \"$(dirname \"$0\")/argv.bin\"\nexit 7\n");
    executor.sudoPath = sudo;
    const auto prepared = executor.prepare(QStringLiteral("p"));
    const QString folder
        = prepared.environment.value(QStringLiteral("SUDO_ASKPASS")).section(u'/', 0, -2);
    const QString wrapper = standIn.install(
        QStringLiteral("sudo"), fs->contents(folder + QStringLiteral("/sudo")).value());

    // Without quoting, "a b" would become two arguments, * a list of file names, and the empty
    // string would vanish.
    const QStringList arguments { QStringLiteral("/usr/sbin/installer"), QStringLiteral("a b"),
        QStringLiteral("$HOME"), QStringLiteral("*"), QString(), QStringLiteral("`id`"),
        QStringLiteral("line\nbreak"), QStringLiteral("it's \"quoted\" \\") };
    const ScriptRun run = runBash(wrapper, arguments);

    EXPECT_EQ(run.exitCode, 7); // exec hands over the real sudo's status
    QFile argv(standIn.dir.filePath(QStringLiteral("argv.bin")));
    ASSERT_TRUE(argv.open(QIODevice::ReadOnly));
    QByteArray expected("-A");
    // Appended by itself because a QByteArray built from a C string stops at the first zero byte.
    expected.append('\0');
    for (const QString &argument : arguments)
        expected.append(argument.toUtf8()).append('\0');
    EXPECT_EQ(argv.readAll(), expected);
}
