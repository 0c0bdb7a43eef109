/*
 * Tests how Probes turns command output and folder contents into one ProbeBundle, with a scripted
 * runner and a scripted file system in place of a real Mac. The two text rules,
 * parseJavaHomeListing and markedValue, are first tried alone on tables of input. The fixture's
 * tests then script the answers, call gather and compare the bundle: the locator's listing arrives
 * on standard error, JAVA_HOME on a marked line of the login shell's output, and other JDKs from
 * folders. Answers must be in place before gather runs, since a command without one counts as a
 * failed launch and leaves its value empty.
 */
#include "QORAEngine/Services/Probes/Probes.h"

#include "QORAEngine/Model/FilePath.h"

#include "QORAEngine/Services/Error.h"
#include "tests/Services/Probes/ProbesTestSupport.h"
#include "tests/Support/FakeProcessRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace qora {
namespace {

using namespace std::chrono_literals;
using test::FakeProcessRunner;
using test::ProcessCall;
using test::ScriptedFileSystem;

// The fixture's helpers place their bundles under this same folder, so the scripted files and the
// expected homes agree.
const QString jvm = QStringLiteral("/Library/Java/JavaVirtualMachines");

// Leaves the source, the resolved path and the manager's version at their defaults, which is the
// state parseJavaHomeListing returns. The helpers below fill in what gather adds.
JDKInfo jdk(const char *version, const char *vendor, const char *architecture, const QString &home)
{
    return JDKInfo { QString::fromUtf8(version), QString::fromUtf8(vendor),
        QString::fromUtf8(architecture), QUrl::fromLocalFile(home) };
}

// The JDK as the probes leave it when its home exists: resolved to its own path.
JDKInfo resolved(JDKInfo listed, JDKSource source = JDKSource::javaLocator)
{
    // Takes the listed path as the real one, so it fits only a home that is reached through no
    // symbolic link. For a linked home the target has to be given separately.
    listed.resolvedPath = exactPath(listed.path);
    listed.source = source;
    return listed;
}

// A bundle of the system JDK folder that the locator missed.
JDKInfo fromFolder(JDKInfo listed, bool homeExists = true)
{
    // Without a home folder the entry is still expected, with an empty resolved path: a bundle can
    // be known by its property list alone.
    if (homeExists)
        listed.resolvedPath = exactPath(listed.path);
    listed.source = JDKSource::jdkFolder;
    return listed;
}

// What `/usr/libexec/java_home -V` prints on standard error on a Mac with several JDKs.
const QString multiVendorListing
    = QStringLiteral("Matching Java Virtual Machines (5):\n"
                     "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
                     "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n"
                     "    17.0.9 (x86_64) \"Amazon.com Inc.\" - \"Amazon Corretto 17\" "
                     "/Library/Java/JavaVirtualMachines/amazon-corretto-17.jdk/Contents/Home\n"
                     "    22.0.1 (arm64) \"Oracle Corporation\" - \"OpenJDK 22.0.1\" "
                     "/Users/me/Library/Java/JavaVirtualMachines/openjdk-22.0.1/Contents/Home\n"
                     "    1.8.0_392 (x86_64) \"Azul Systems, Inc.\" - \"Zulu 8.74.0.17\" "
                     "/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home\n"
                     "    1.8.371.11 (x86_64) \"Oracle Corporation\" - \"Java\" "
                     "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home\n"
                     "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home\n");

// In the order of the listing's lines, which other tests rely on when they index into it: 0 is
// Temurin, 3 is Zulu. The listing has seven lines but gives five entries, as its heading and the
// bare path at its end do not start with white space and lack the fields.
const QList<JDKInfo> multiVendorJDKs = {
    jdk("21.0.2", "Eclipse Adoptium", "arm64", jvm + "/temurin-21.jdk/Contents/Home"),
    jdk("17.0.9", "Amazon.com Inc.", "x86_64", jvm + "/amazon-corretto-17.jdk/Contents/Home"),
    jdk("22.0.1", "Oracle Corporation", "arm64",
        "/Users/me/Library/Java/JavaVirtualMachines/openjdk-22.0.1/Contents/Home"),
    jdk("1.8.0_392", "Azul Systems, Inc.", "x86_64", jvm + "/zulu-8.jdk/Contents/Home"),
    jdk("1.8.371.11", "Oracle Corporation", "x86_64",
        "/Library/Internet Plug-Ins/JavaAppletPlugin.plugin/Contents/Home"),
};

TEST(Probes, java_home_listings_give_their_jdks_in_line_order)
{
    // Has no line end, so a case can use it as an unfinished last line or add its own.
    const QString temurin
        = QStringLiteral("    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
                         "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    const JDKInfo temurinJDK = multiVendorJDKs.first();
    QString windows = multiVendorListing;
    // The expected list is the same as for plain line ends, so a carriage return must not stick to
    // the end of a home.
    windows.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));

    // A line that does not fit is dropped by itself and the others still count. In the banner case
    // two of the three extra lines start with white space, so that alone does not make an entry,
    // and the one JDK after them is still found.
    const struct {
        const char *name;
        QString listing;
        QList<JDKInfo> expected;
    } cases[] = {
        { "several vendors, a legacy 1.8, a user-Library JDK and a path with a space",
            multiVendorListing, multiVendorJDKs },
        { "Windows line ends", windows, multiVendorJDKs },
        { "banner lines of a login profile are skipped",
            "Welcome back!\n  ~ motd: remember to update ~\n\tLast login: Mon\n" + temurin + "\n",
            { temurinJDK } },
        { "a line that does not start with white space is skipped", temurin.trimmed(), {} },
        { "tabs for blanks, trailing blanks and tabs cut off the home",
            "\t21.0.2\t(arm64)\t\"Eclipse Adoptium\"\t-\t\"OpenJDK 21.0.2\"\t"
            "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home \t",
            { temurinJDK } },
        { "an empty vendor is kept empty",
            "    23 (arm64) \"\" - \"OpenJDK 23\" /opt/jdk-23/Contents/Home",
            { jdk("23", "", "arm64", "/opt/jdk-23/Contents/Home") } },
        { "duplicates stay", temurin + "\n" + temurin, { temurinJDK, temurinJDK } },
        { "a line without its display name is skipped",
            "    21.0.2 (arm64) \"Eclipse Adoptium\" /Library/Java/JavaVirtualMachines/x.jdk", {} },
        { "a relative home is skipped",
            "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK\" Library/x.jdk/Contents/Home",
            {} },
        { "no JDK installed",
            "Unable to find any JVMs matching version \"(null)\".\n"
            "No Java runtime present, try --request to install.\n",
            {} },
        { "blank", QString(), {} },
        { "only line ends", "\n\r\n\n", {} },
        { "garbage", "\x01\x02 ( ) \"\" - \"\" /\n    ((((", {} },
        // White space is the White_Space property: no-break and ideographic spaces separate, the
        // Mongolian vowel separator (no longer white space) does not.
        { "Unicode white space separates the fields",
            QStringLiteral("\u00A0\u300021.0.2\u2003(arm64)\u205F\"Eclipse Adoptium\" - \"OpenJDK "
                           "21.0.2\"\u00A0"
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"),
            { temurinJDK } },
        { "U+180E is no white space",
            QStringLiteral("\u180E21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"),
            {} },
        { "U+180E belongs to the version",
            QStringLiteral("    21.0.2\u180E (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" "
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"),
            { jdk("21.0.2\u180E", "Eclipse Adoptium", "arm64",
                jvm + "/temurin-21.jdk/Contents/Home") } },
        // The home stays exactly as listed: a leading "//" is no network host, a trailing "/" is
        // kept.
        { "a home that starts with two slashes",
            "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK\" //JDKs/Temurin 21/Home/",
            { JDKInfo { "21.0.2", "Eclipse Adoptium", "arm64",
                localFileURL("//JDKs/Temurin 21/Home/") } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Probes::parseJavaHomeListing(c.listing), c.expected) << c.name;
    // The last case compares with a URL made by localFileURL, and would not show a slash lost on
    // both sides. Here the path is compared as text.
    const QList<JDKInfo> share = Probes::parseJavaHomeListing(
        "    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK\" //JDKs/Temurin 21/Home/");
    // Ends the test on an empty list, because first() needs an element.
    ASSERT_EQ(share.size(), 1);
    EXPECT_EQ(exactPath(share.first().path), "//JDKs/Temurin 21/Home/");
}

TEST(Probes, the_marker_rule_reads_the_last_line_that_holds_the_marker)
{
    const QString marker = QStringLiteral("__VLT_JAVA_HOME__:");
    // The rule has three steps: take the last line that holds the marker, cut after the marker's
    // first occurrence in it, and trim what follows. An empty rest gives no value. With "/old" on
    // one line and only blanks after the marker on the next, the result is therefore nothing and
    // not "/old".
    const struct {
        const char *name;
        QString output;
        std::optional<QString> expected;
    } cases[] = {
        { "plain echo", "__VLT_JAVA_HOME__:/opt/jdk\n", "/opt/jdk" },
        { "banner lines before the echo are ignored",
            "Welcome to your Mac!\nLast login: Tue on ttys001\n__VLT_JAVA_HOME__:/opt/jdk\n",
            "/opt/jdk" },
        { "lines after the echo (a logout file) are ignored",
            "__VLT_JAVA_HOME__:/opt/jdk\nSaving session...\n", "/opt/jdk" },
        { "unset: the bare marker is no value", "__VLT_JAVA_HOME__:\n", std::nullopt },
        { "an empty last value does not fall back to an earlier line",
            "__VLT_JAVA_HOME__:/old\n__VLT_JAVA_HOME__: \t\n", std::nullopt },
        { "the last of several marker lines wins",
            "__VLT_JAVA_HOME__:/first\n__VLT_JAVA_HOME__:/second\n", "/second" },
        { "the marker may stand inside a line", "[p10k] __VLT_JAVA_HOME__:/opt/jdk", "/opt/jdk" },
        { "blanks and tabs around the value are cut, inner ones stay",
            "__VLT_JAVA_HOME__:\t /Users/me/My JDKs/21 \t\n", "/Users/me/My JDKs/21" },
        { "Windows line ends", "banner\r\n__VLT_JAVA_HOME__:/opt/jdk\r\n", "/opt/jdk" },
        { "only the first occurrence of the marker counts",
            "__VLT_JAVA_HOME__:/a__VLT_JAVA_HOME__:/b", "/a__VLT_JAVA_HOME__:/b" },
        { "no marker", "JAVA_HOME=/opt/jdk\n", std::nullopt },
        { "a similar marker is not the marker", "__VLT_VERIFY_JAVA_HOME__:/opt/jdk", std::nullopt },
        { "no output", QString(), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(Probes::markedValue(c.output, marker), c.expected) << c.name;
}

// A Mac scripted through fakes: a runner that answers the four probe commands and a file system.
struct ProbesFixture : ::testing::Test {
    // Shared with probes, so a test can add answers, or read the recorded calls, after probes has
    // been built.
    std::shared_ptr<FakeProcessRunner> runner = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<ScriptedFileSystem> fs = std::make_shared<ScriptedFileSystem>();
    // Has to stand after runner and fs, because members are built in the order they are declared.
    // It goes on using the runner it was given: a test that assigns a new one must also set
    // probes.shell.
    Probes probes { ShellRunner(runner), fs };

    // A scripted answer matches these exact arguments, so a change to the command in Probes has to
    // be made here as well, or the login shell counts as failed to launch. The printf format
    // prints the value with its backslashes untouched.
    static QStringList javaHomeArguments()
    {
        return { QStringLiteral("-ilc"),
            QStringLiteral("printf '%s\\n' \"__VLT_JAVA_HOME__:$JAVA_HOME\"") };
    }

    // The fields of a ProcessResult are, in order, the exit code, the standard output and the
    // standard error.
    void answerWhich(ProcessResult result)
    {
        runner->onRun(QStringLiteral("/usr/bin/which"), { QStringLiteral("java") }, result);
    }
    // The listing to be parsed belongs in the third field, as java_home -V prints it on standard
    // error.
    void answerLocator(ProcessResult result)
    {
        runner->onRun(QStringLiteral("/usr/libexec/java_home"), { QStringLiteral("-V") }, result);
    }
    void answerLoginShell(ProcessResult result)
    {
        runner->onRun(QStringLiteral("/bin/zsh"), javaHomeArguments(), result);
    }
    // The file lies inside Contents/Home, so adding it also makes the home exist. The tests count
    // on that when they expect a resolved path.
    void addRelease(const QString &bundle, const QByteArray &text)
    {
        fs->addFile(jvm + u'/' + bundle + QStringLiteral("/Contents/Home/release"), text);
    }
    // This file lies beside the Home folder and not in it, so a bundle given nothing else has no
    // home.
    void addInfoPlist(const QString &bundle, const QByteArray &bytes)
    {
        fs->addFile(jvm + u'/' + bundle + QStringLiteral("/Contents/Info.plist"), bytes);
    }
};

// The version must sit in the inner JavaVM dictionary. The text goes in unescaped, so it may hold
// no markup characters such as "<" or "&".
QByteArray infoPlist(const char *jvmVersion)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict>"
                             "<key>JavaVM</key><dict><key>JVMVersion</key><string>")
        + jvmVersion + QByteArrayLiteral("</string></dict></dict></plist>\n");
}

TEST_F(ProbesFixture, a_mac_without_java_gives_an_empty_bundle)
{
    // All three commands answer here, so the empty values come from what they say and not from
    // failed launches. The shell even succeeds, with nothing after its marker.
    answerWhich({ 1, QString(), QString() });
    answerLocator({ 1, QString(), QStringLiteral("Unable to locate a Java Runtime.\n") });
    answerLoginShell({ 0, QStringLiteral("__VLT_JAVA_HOME__:\n"), QString() });

    EXPECT_EQ(probes.gather(), ProbeBundle {}) << "no JDK folder at all";
    fs->addDirectory(jvm);
    EXPECT_EQ(probes.gather(), ProbeBundle {}) << "an empty JDK folder";
}

TEST_F(ProbesFixture, gathers_locator_jdks_then_the_bundles_it_missed_in_listing_order)
{
    answerWhich({ 0, QStringLiteral("/usr/bin/java\n"), QString() });
    // The listing is on standard error; whatever stands on standard output is not read.
    answerLocator(
        { 0, QStringLiteral("    99 (arm64) \"X\" - \"X\" /Library/Java/JavaVirtualMachines/x"),
            multiVendorListing });
    // Exit code 1 does not void the value: for JAVA_HOME the marked line decides, whereas the path
    // from which counts only with exit code 0.
    answerLoginShell({ 1,
        QStringLiteral("Hello from .zprofile\n__VLT_JAVA_HOME__:") + jvm
            + QStringLiteral("/temurin-21.jdk/Contents/Home\n"),
        QString() });

    // Known to the locator: never read again, even though its release file says otherwise.
    addRelease(QStringLiteral("temurin-21.jdk"), "JAVA_VERSION=\"99\"\n");
    fs->addDirectory(jvm + QStringLiteral("/amazon-corretto-17.jdk"));
    fs->addDirectory(jvm + QStringLiteral("/zulu-8.jdk/Contents/Home"));
    // Missed by the locator: read from the release file.
    addRelease(QStringLiteral("jdk-17.0.9.jdk"),
        "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"17.0.9\"\n");
    // Same name as the user-Library JDK the locator listed, yet a bundle of the system folder.
    addRelease(QStringLiteral("openjdk-22.0.1"), "JAVA_VERSION=\"22.0.1\"\n");
    // A release file without a version: the property list answers instead.
    addRelease(QStringLiteral("graalvm-23.jdk"), "JAVA_VERSION=\"\"\nIMPLEMENTOR=\"GraalVM\"\n");
    // Once the property list supplies the version, the release file's vendor is not used either:
    // the entry is expected with version 23.0.1 and an empty vendor.
    addInfoPlist(QStringLiteral("graalvm-23.jdk"), infoPlist("23.0.1"));
    // The property list alone, the home folder missing.
    addInfoPlist(QStringLiteral("plist-only.jdk"), infoPlist("1.8.0_392"));
    // Has neither a release file nor a property list. Like the plain file .DS_Store, it shows up
    // in the folder's contents but gives no JDK.
    fs->addDirectory(jvm + QStringLiteral("/broken.jdk"));
    fs->addFile(jvm + QStringLiteral("/.DS_Store"), "\0\0\0\1Bud1");

    // Not in alphabetical order, so a result that had been sorted on the way would fail the
    // comparison.
    const QStringList listing = {
        QStringLiteral("plist-only.jdk"),
        QStringLiteral(".DS_Store"),
        QStringLiteral("temurin-21.jdk"),
        QStringLiteral("openjdk-22.0.1"),
        QStringLiteral("broken.jdk"),
        QStringLiteral("graalvm-23.jdk"),
        QStringLiteral("zulu-8.jdk"),
        QStringLiteral("jdk-17.0.9.jdk"),
        QStringLiteral("amazon-corretto-17.jdk"),
    };
    fs->jvmListingOrder = listing;

    ProbeBundle expected;
    expected.whichJava = QStringLiteral("/usr/bin/java");
    // Homes that exist on this Mac are resolved; the others (amazon-corretto-17.jdk has no
    // Contents/Home, the user-Library and plug-in homes are elsewhere) keep an empty real folder.
    expected.installedJDKs = multiVendorJDKs;
    // Temurin's home exists through its release file and Zulu's was added as a folder.
    expected.installedJDKs[0] = resolved(multiVendorJDKs[0]);
    expected.installedJDKs[3] = resolved(multiVendorJDKs[3]);
    // What is left of the listing in its own order, without the bundles the locator named.
    // amazon-corretto-17.jdk is left out although its home does not exist: being listed by the
    // locator is enough.
    expected.installedJDKs += {
        fromFolder(jdk("1.8.0_392", "", "", jvm + "/plist-only.jdk/Contents/Home"), false),
        fromFolder(jdk("22.0.1", "", "", jvm + "/openjdk-22.0.1/Contents/Home")),
        fromFolder(jdk("23.0.1", "", "", jvm + "/graalvm-23.jdk/Contents/Home")),
        fromFolder(jdk("17.0.9", "Eclipse Adoptium", "", jvm + "/jdk-17.0.9.jdk/Contents/Home")),
    };
    // The whole listing, including the entries that gave no JDK.
    expected.jvmDirContents = listing;
    expected.javaHomeInActiveShell = jvm + QStringLiteral("/temurin-21.jdk/Contents/Home");
    expected.javaHomeResolvedPath = expected.javaHomeInActiveShell;

    EXPECT_EQ(probes.gather(), expected);
}

TEST_F(ProbesFixture, lists_the_jdks_of_sdkman_mise_and_asdf_once_each_after_the_system_ones)
{
    const QString home = QStringLiteral("/Users/tester");
    const QString sdkman = home + QStringLiteral("/.sdkman/candidates/java");
    const QString mise = home + QStringLiteral("/.local/share/mise/installs/java");
    const QString asdf = home + QStringLiteral("/.asdf/installs/java");
    const QString temurin21 = jvm + QStringLiteral("/temurin-21.jdk/Contents/Home");
    answerLocator({ 0, QString(),
        QStringLiteral("    21.0.2 (arm64) \"Eclipse Adoptium\" - \"OpenJDK 21.0.2\" ") + temurin21
            + u'\n' });
    answerLoginShell(
        { 0, QStringLiteral("__VLT_JAVA_HOME__:") + sdkman + QStringLiteral("/current\n"), {} });
    addRelease(QStringLiteral("temurin-21.jdk"), "JAVA_VERSION=\"21.0.2\"\n");
    const auto release = [](const char *version) {
        return QByteArray("IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"") + version + "\"\n";
    };

    // SDKMAN: an installed version, the default's "current" link and a local version that links
    // to the locator's JDK.
    fs->addFile(sdkman + QStringLiteral("/25.0.1-tem/release"), release("25.0.1"));
    // A relative target counts from the folder that holds the link, so this leads to the
    // 25.0.1-tem folder beside it. It adds no second entry, but JAVA_HOME points at it and has to
    // be followed.
    fs->addSymbolicLink(sdkman + QStringLiteral("/current"), QStringLiteral("25.0.1-tem"));
    // Its real folder is the JDK that the locator has listed already, so it adds nothing.
    fs->addSymbolicLink(sdkman + QStringLiteral("/21.0.2-local"), temurin21);
    // mise: an install (its Contents/Home links back to it, as mise leaves it on a Mac), mise's
    // own aliases of it, and a link to a JDK that nothing else lists.
    fs->addFile(mise + QStringLiteral("/temurin-21.0.5/release"), release("21.0.5"));
    // Seen from Contents, ".." is the version folder itself. Contents/Home and the version folder
    // are thus one place, and the entry is expected under the shorter path.
    fs->addSymbolicLink(
        mise + QStringLiteral("/temurin-21.0.5/Contents/Home"), QStringLiteral(".."));
    // This alias and "latest" share the real folder of temurin-21.0.5, and the one entry must
    // carry the install's own name and not an alias.
    fs->addSymbolicLink(mise + QStringLiteral("/temurin-21"), QStringLiteral("./temurin-21.0.5"));
    fs->addSymbolicLink(mise + QStringLiteral("/latest"), QStringLiteral("./temurin-21.0.5"));
    fs->addFile(QStringLiteral("/opt/jdk-17/release"), release("17.0.9"));
    // The entry keeps the link as its path and has /opt/jdk-17 as its resolved path, so the two
    // differ here.
    fs->addSymbolicLink(mise + QStringLiteral("/temurin-17.0.9"), QStringLiteral("/opt/jdk-17"));
    fs->addDirectory(mise + QStringLiteral("/temurin-23.0.1")); // an unfinished install
    // asdf: a version that kept the bundle's layout.
    fs->addFile(
        asdf + QStringLiteral("/temurin-11.0.21/Contents/Home/release"), release("11.0.21"));
    fs->addFile(asdf + QStringLiteral("/.DS_Store"), "Bud1");

    const ProbeBundle bundle = probes.gather();

    // Each named by its version folder, also the one whose home is the bundle's Contents/Home.
    const auto held = [](const char *version, const QString &path, JDKSource source,
                          const QString &realFolder, const char *name) {
        // The architecture stays empty: the release files written above hold only a vendor and a
        // version.
        JDKInfo listed = jdk(version, "Eclipse Adoptium", "", path);
        listed.source = source;
        listed.resolvedPath = realFolder;
        listed.managerVersion = QString::fromLatin1(name);
        return listed;
    };
    const QString sdkman25 = sdkman + QStringLiteral("/25.0.1-tem");
    const QString mise21 = mise + QStringLiteral("/temurin-21.0.5");
    const QString asdf11 = asdf + QStringLiteral("/temurin-11.0.21/Contents/Home");
    // The three managers' folders hold ten entries, three of SDKMAN, five of mise and two of asdf,
    // and four JDKs come out of them. With the locator's one in front that makes five, in the
    // order system, SDKMAN, mise, asdf.
    EXPECT_EQ(bundle.installedJDKs,
        (QList<JDKInfo> {
            resolved(jdk("21.0.2", "Eclipse Adoptium", "arm64", temurin21)),
            held("25.0.1", sdkman25, JDKSource::sdkman, sdkman25, "25.0.1-tem"),
            held("21.0.5", mise21, JDKSource::mise, mise21, "temurin-21.0.5"),
            held("17.0.9", mise + QStringLiteral("/temurin-17.0.9"), JDKSource::mise,
                QStringLiteral("/opt/jdk-17"), "temurin-17.0.9"),
            held("11.0.21", asdf11, JDKSource::asdf, asdf11, "temurin-11.0.21"),
        }));
    EXPECT_EQ(bundle.javaHomeInActiveShell, sdkman + QStringLiteral("/current"));
    EXPECT_EQ(bundle.javaHomeResolvedPath, sdkman25);
}

TEST_F(ProbesFixture, a_version_folder_holds_the_jdk_it_is_or_whose_bundle_it_is)
{
    const QString java = QStringLiteral("/Users/tester/.local/share/mise/installs/java");
    const QString system = jvm + QStringLiteral("/temurin-21.jdk/Contents/Home");
    fs->addDirectory(system);
    fs->addDirectory(java + QStringLiteral("/temurin-21.0.5"));
    fs->addDirectory(java + QStringLiteral("/temurin-21.0.2/Contents/Home"));
    fs->addSymbolicLink(java + QStringLiteral("/temurin-21"), system);
    fs->addSymbolicLink(java + QStringLiteral("/gone"), QStringLiteral("/opt/jdk-gone"));
    // The folder and the home are matched by the place they lead to and not by their text: the
    // first home ends in a slash and still fits. That place has to exist, so the link to nothing
    // fails although its target is spelled exactly like the home.
    const struct {
        const char *name;
        QString folder;
        QString jdkHome;
        bool holds;
    } cases[] = {
        { "the folder is the home", java + "/temurin-21.0.5", java + "/temurin-21.0.5/", true },
        { "a link to the home", java + "/temurin-21", system, true },
        { "the bundle of the home", java + "/temurin-21.0.2",
            java + "/temurin-21.0.2/Contents/Home", true },
        { "another JDK", java + "/temurin-21.0.5", system, false },
        { "a link to nothing", java + "/gone", QStringLiteral("/opt/jdk-gone"), false },
        { "no such folder", java + "/temurin-17", system, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            Probes::versionFolderHolds(*fs, c.folder, QUrl::fromLocalFile(c.jdkHome)), c.holds);
    }
}

TEST_F(ProbesFixture, java_home_is_resolved_only_when_it_names_something)
{
    // The bundle keeps the value exactly as the shell gave it, with its dot and its trailing
    // slash, and puts the cleaned path in a separate field. That field stays empty when nothing is
    // there or the path is relative.
    const struct {
        const char *name;
        QString javaHome;
        std::optional<QString> resolved;
    } cases[] = {
        { "a trailing slash and a dot", jvm + QStringLiteral("/temurin-21.jdk/./Contents/Home/"),
            jvm + QStringLiteral("/temurin-21.jdk/Contents/Home") },
        { "a link", QStringLiteral("/Users/tester/.jenv/versions/21"),
            jvm + QStringLiteral("/temurin-21.jdk/Contents/Home") },
        { "a link to nothing", QStringLiteral("/Users/tester/.jenv/versions/gone"), std::nullopt },
        { "a folder that does not exist", QStringLiteral("/opt/missing"), std::nullopt },
        { "a relative path", QStringLiteral("Library/Java"), std::nullopt },
    };
    // Makes the home exist that the first two cases resolve to.
    addRelease(QStringLiteral("temurin-21.jdk"), "JAVA_VERSION=\"21.0.2\"\n");
    fs->addSymbolicLink(QStringLiteral("/Users/tester/.jenv/versions/21"),
        jvm + QStringLiteral("/temurin-21.jdk/Contents/Home"));
    fs->addSymbolicLink(
        QStringLiteral("/Users/tester/.jenv/versions/gone"), QStringLiteral("/opt/jdk-gone"));
    for (const auto &c : cases) {
        // Each case starts with a runner that knows no answers, and probes is pointed at it before
        // the answer is added and gather runs.
        runner = std::make_shared<FakeProcessRunner>();
        probes.shell = ShellRunner(runner);
        answerLoginShell({ 0, QStringLiteral("__VLT_JAVA_HOME__:") + c.javaHome, {} });
        const ProbeBundle bundle = probes.gather();
        EXPECT_EQ(bundle.javaHomeInActiveShell, c.javaHome) << c.name;
        EXPECT_EQ(bundle.javaHomeResolvedPath, c.resolved) << c.name;
    }
}

TEST_F(
    ProbesFixture, runs_each_probe_command_once_bounded_in_time_with_the_applications_environment)
{
    // The test's own value, so the limits recorded below show that the setting reaches the
    // commands.
    probes.commandTimeLimit = 1234ms;
    // No answers are scripted, so the launches fail, but the runner still records what was asked
    // of it.
    probes.gather();

    QList<ProcessCall> calls = runner->calls();
    // The probes run at the same time, so the calls are recorded in no fixed order. Sorted by path
    // they are /bin/zsh, /usr/bin/which and /usr/libexec/java_home, which the indexes below count
    // on.
    std::sort(calls.begin(), calls.end(),
        [](const ProcessCall &a, const ProcessCall &b) { return a.executable < b.executable; });
    // Three calls for four probes, as the fourth reads the JDK folder through the file system. A
    // wrong count ends the test before the list is indexed.
    ASSERT_EQ(calls.size(), 3);
    EXPECT_EQ(calls[0].executable, QStringLiteral("/bin/zsh"));
    EXPECT_EQ(calls[0].arguments, javaHomeArguments()) << "an interactive login shell";
    EXPECT_EQ(calls[1].executable, QStringLiteral("/usr/bin/which"));
    EXPECT_EQ(calls[1].arguments, QStringList { QStringLiteral("java") });
    EXPECT_EQ(calls[2].executable, QStringLiteral("/usr/libexec/java_home"));
    EXPECT_EQ(calls[2].arguments, QStringList { QStringLiteral("-V") });
    for (const ProcessCall &call : calls)
        EXPECT_FALSE(call.environment.has_value()) << call.executable.toStdString();
    for (const auto &limit : runner->timeLimits())
        EXPECT_EQ(limit, std::optional<std::chrono::milliseconds>(1234ms));
}

TEST_F(ProbesFixture, a_probe_that_fails_or_runs_out_of_time_yields_its_empty_value_alone)
{
    // Throws from inside the runner, as a run that exceeds its limit does. The error must stay
    // within its own probe and not leave gather.
    const auto timedOut = [](const ProcessCall &) -> ProcessResult {
        throw Error(QStringLiteral("ProcessRunning"), 4, QStringLiteral("timed out"));
    };
    // No locator at all (launch failure); every folder entry is then read from its bundle.
    answerWhich({ 0, QStringLiteral("/usr/bin/java"), QString() });
    runner->onRun(
        FakeProcessRunner::exactly(QStringLiteral("/bin/zsh"), javaHomeArguments()), timedOut);
    addRelease(QStringLiteral("temurin-21.jdk"), "JAVA_VERSION=\"21.0.2\"\n");

    // Only the fields with an answer are filled: JAVA_HOME and its resolved path stay empty after
    // the timeout. Without the locator, the Temurin bundle is found through the folder and so
    // carries that source.
    ProbeBundle expected;
    expected.whichJava = QStringLiteral("/usr/bin/java");
    expected.installedJDKs
        = { fromFolder(jdk("21.0.2", "", "", jvm + "/temurin-21.jdk/Contents/Home")) };
    expected.jvmDirContents = { QStringLiteral("temurin-21.jdk") };
    EXPECT_EQ(probes.gather(), expected);

    // The release file is still there, but without the listing no bundle is looked at, so both the
    // JDKs and the folder's contents come back empty while the path of java is kept.
    fs->failOn(test::FileOperation::contentsOfDirectory, jvm);
    expected.installedJDKs.clear();
    expected.jvmDirContents.clear();
    EXPECT_EQ(probes.gather(), expected) << "an unreadable JDK folder";
}

TEST_F(ProbesFixture, java_on_the_path_needs_exit_code_zero_and_some_output)
{
    // Blanks around the path are trimmed, so " /usr/bin/java \n" gives "/usr/bin/java". A path
    // printed with exit code 1 is ignored, and white space alone trims to nothing and counts as no
    // value.
    const struct {
        const char *name;
        std::optional<ProcessResult> which; // nothing: the launch fails
        std::optional<QString> expected;
    } cases[] = {
        { "found", ProcessResult { 0, " /usr/bin/java \n", "" }, "/usr/bin/java" },
        { "exit code 1", ProcessResult { 1, "/usr/bin/java\n", "" }, std::nullopt },
        { "only white space", ProcessResult { 0, " \n\t", "" }, std::nullopt },
        { "launch failure", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        // With the runner of an earlier case, its answer for which would still stand and the
        // launch failure would not happen.
        runner = std::make_shared<FakeProcessRunner>();
        probes.shell = ShellRunner(runner);
        if (c.which)
            answerWhich(*c.which);
        EXPECT_EQ(probes.gather().whichJava, c.expected) << c.name;
    }
}

TEST_F(ProbesFixture, the_four_probes_run_at_the_same_time)
{
    // The four parties are the three commands and the listing of the JDK folder. The callbacks
    // below hold this object by reference, so gather has to be over before the test returns.
    test::Rendezvous rendezvous(4);
    // Accepts any command, so the three arrive without being named here. The answer, exit code 1
    // and no output, does not matter to the check.
    runner->onRun([](const ProcessCall &) { return true; },
        [&](const ProcessCall &) {
            rendezvous.arrive();
            return ProcessResult { 1, QString(), QString() };
        });
    // The folder probe starts no process, so it has to arrive through the file system.
    fs->beforeListing = [&](const QString &) { rendezvous.arrive(); };

    probes.gather();
    EXPECT_TRUE(rendezvous.met()) << rendezvous.arrived() << " probes arrived";
}

} // namespace
} // namespace qora
