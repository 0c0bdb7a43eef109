/*
 * Pins down how Remediation behaves as a value that holds one case together with its payload. A
 * table with one row per case drives two parameterized tests, one for the texts and one for the
 * kind predicates, so a new row is checked by both. The remaining tests cover what the table can't
 * show: placeholders that stay literal, two cases that share an id, equality, and the Java major
 * that an install yields. The path and URL constants are shared by the table and the later tests.
 */
#include "QORAEngine/Model/Remediation.h"

#include "tests/Support/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qora {
namespace {

// Must be defined before the two URLs: variables at namespace scope in one source file are
// initialized in order of definition, and both URLs read this string. It has no trailing "/", so a
// row that needs one adds it itself.
const QString home17
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-17.jdk/Contents/Home");
const QUrl jdk17 = QUrl::fromLocalFile(home17);
// Differs from jdk17 only in the final "/". It proves that building an id does not normalize the
// path.
const QUrl jdk17WithSlash = QUrl::fromLocalFile(home17 + u'/');

// Bit flags, so each value must be a distinct power of two. A case may belong to two kinds:
// javaHome | diff is 1 | 2 = 3, and 3 & tooling is 3 & 4 = 0, so such a row also demands that the
// tooling predicate is false.
enum Kinds { none = 0, javaHome = 1, diff = 2, tooling = 4 };

// Rows fill this aggregate by position. The id, title and detail have the same type, so swapping
// them here or in a row still compiles and shows up only as failing comparisons.
struct RemediationCase {
    // Becomes the last part of the GoogleTest test name, so it must be unique among the rows and
    // consist of letters, digits and underscores.
    const char *name;
    Remediation remediation;
    QString id;
    QString title;
    QString detail;
    // An int and not Kinds, because combining two enumerators with | yields an int that does not
    // convert back to the enum implicitly.
    int kinds;
};

// GoogleTest finds this through argument-dependent lookup, which is why it sits in the same
// namespace as the struct. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const RemediationCase &c, std::ostream *os)
{
    *os << c.name;
}

// Holds no state of its own. It supplies the parameter type and the suite name that ties the
// TEST_P bodies to the instantiation below.
class RemediationTexts : public testing::TestWithParam<RemediationCase> { };

// The texts are compared whole and not by fragments, so any change of wording in Remediation needs
// the same change in its row. EXPECT lets one run report all three mismatches.
TEST_P(RemediationTexts, have_the_stable_id_title_and_explanation)
{
    const RemediationCase &c = GetParam();
    EXPECT_EQ(c.remediation.id(), c.id);
    EXPECT_EQ(c.remediation.title(), c.title);
    EXPECT_EQ(c.remediation.detail(), c.detail);
}

// Checks membership and non-membership alike: a row marked none requires all three predicates to
// be false.
TEST_P(RemediationTexts, belong_to_their_kinds)
{
    const RemediationCase &c = GetParam();
    // The "!= 0" is needed because the predicates are compared with ==. For diff, 3 & 2 is 2, and
    // true == 2 is false since true is promoted to 1.
    EXPECT_EQ(c.remediation.isJavaHomeKind(), (c.kinds & javaHome) != 0);
    EXPECT_EQ(c.remediation.isDiffKind(), (c.kinds & diff) != 0);
    EXPECT_EQ(c.remediation.isToolingKind(), (c.kinds & tooling) != 0);
}

// Each TEST_P above runs once per row, so the fourteen rows give 28 tests. A case that is added to
// Remediation is not picked up by itself; it needs a row here.
INSTANTIATE_TEST_SUITE_P(AllFourteen, RemediationTexts,
    testing::Values(
        RemediationCase { "installTemurinViaBrew",
            Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@25") },
            QStringLiteral("brew:temurin@25"),
            QStringLiteral("Install Temurin via Homebrew (recommended)"),
            QStringLiteral("Easiest path — one command, handles updates and uninstalls cleanly. "
                           "Native Apple Silicon builds."),
            none },
        RemediationCase { "installViaSDKMAN",
            Remediation::InstallViaSDKMAN { QStringLiteral("25-tem") },
            QStringLiteral("sdkman:25-tem"),
            QStringLiteral("Install Temurin via SDKMAN (recommended)"),
            QStringLiteral("We detected SDKMAN. We'll run `sdk install java` with SDKMAN's newest "
                           "Temurin 25 and set it as your default Java."),
            none },
        RemediationCase { "installViaMise",
            Remediation::InstallViaMise { QStringLiteral("temurin-21") },
            QStringLiteral("mise:temurin-21"),
            QStringLiteral("Install Temurin via Mise (recommended)"),
            QStringLiteral("We detected Mise. We'll run `mise install java@temurin-21` and set it "
                           "as your global Java."),
            none },
        RemediationCase { "installViaPKG", Remediation::InstallViaPKG { 25 },
            QStringLiteral("pkg:25"), QStringLiteral("Install Temurin (recommended)"),
            QStringLiteral("No Homebrew or other developer tooling detected. We'll download the "
                           "Temurin installer directly from Adoptium and run it for you."),
            none },
        RemediationCase { "installViaPKGThenJEnv", Remediation::InstallViaPKGThenJEnv { 17 },
            QStringLiteral("pkg-jenv:17"),
            QStringLiteral("Install Temurin and register with jEnv (recommended)"),
            QStringLiteral("We detected jEnv. We'll install Temurin from Adoptium, then register "
                           "it with jEnv (`jenv add` + `jenv global`)."),
            none },
        RemediationCase { "writeJavaHomeToZprofile",
            // The id holds the path exactly as listed, trailing "/" included.
            Remediation::WriteJavaHomeToZprofile { jdk17WithSlash },
            QStringLiteral("zprofile:") + home17 + u'/',
            QStringLiteral("Set JAVA_HOME in ~/.zprofile (recommended)"),
            QStringLiteral("We'll append two `export` lines to your `~/.zprofile`, after showing "
                           "you a diff and backing up the existing file to `~/.zprofile.bak`."),
            javaHome | diff },
        RemediationCase { "setJavaHomeViaSDKMAN",
            Remediation::SetJavaHomeViaSDKMAN {
                QStringLiteral("21.0.2-local"), QUrl::fromLocalFile(home17) },
            QStringLiteral("sdkman-home:21.0.2-local"),
            QStringLiteral("Set JAVA_HOME via SDKMAN (recommended)"),
            QStringLiteral("Sets your default Java via `sdk default java <X>` so JAVA_HOME "
                           "points to the right Java installation in every new shell."),
            javaHome },
        RemediationCase { "setJavaHomeViaMise",
            Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-21") },
            QStringLiteral("mise-home:temurin-21"),
            QStringLiteral("Set JAVA_HOME via Mise (recommended)"),
            QStringLiteral("Runs `mise use -g java@<version>` and ensures Mise's activate hook is "
                           "in your `~/.zshrc` so JAVA_HOME gets set."),
            javaHome },
        RemediationCase { "setJavaHomeViaJenv", Remediation::SetJavaHomeViaJenv { jdk17, 17 },
            QStringLiteral("jenv-home:17:") + home17,
            QStringLiteral("Set JAVA_HOME via jEnv (recommended)"),
            QStringLiteral("Enables jEnv's export plugin and ensures your `~/.zshrc` sources jEnv "
                           "so JAVA_HOME gets set in every new shell."),
            javaHome },
        RemediationCase { "keepCurrentLegacyJava", Remediation::KeepCurrentLegacyJava { jdk17 },
            QStringLiteral("keep-legacy:") + home17,
            QStringLiteral("Keep my current Java (set JAVA_HOME)"),
            QStringLiteral("We'll point JAVA_HOME at your existing Java by appending two `export` "
                           "lines to `~/.zprofile`, after showing you a diff and backing up the "
                           "existing file. Note: software requiring a newer Java will still not "
                           "run."),
            javaHome | diff },
        RemediationCase { "installHomebrewThenTemurin",
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") },
            QStringLiteral("homebrew+brew:temurin@25"),
            QStringLiteral("Install Homebrew + Java (recommended for developers)"),
            QStringLiteral("Easiest long-term — Homebrew manages updates and uninstalls cleanly. "
                           "We'll install Homebrew first (which also installs Xcode Command Line "
                           "Tools), then Temurin via Homebrew."),
            none },
        RemediationCase { "installWarpViaBrew",
            Remediation::InstallWarpViaBrew { QStringLiteral("warp") }, QStringLiteral("brew:warp"),
            QStringLiteral("Install Warp (recommended)"),
            QStringLiteral("We'll install Warp via Homebrew — one command, native Apple Silicon "
                           "build."),
            tooling },
        RemediationCase { "installHomebrewThenWarp",
            Remediation::InstallHomebrewThenWarp { QStringLiteral("warp") },
            QStringLiteral("homebrew+warp:warp"), QStringLiteral("Install Warp (recommended)"),
            QStringLiteral("No Homebrew detected. We'll install Homebrew first (macOS will ask for "
                           "your password), then install Warp via Homebrew."),
            tooling },
        RemediationCase { "installHomebrew", Remediation::InstallHomebrew {},
            QStringLiteral("homebrew"), QStringLiteral("Install Homebrew (recommended)"),
            QStringLiteral("We'll run the official Homebrew install script. macOS will prompt you "
                           "for your password. Homebrew will also install Xcode Command Line Tools "
                           "as part of its setup if they aren't already installed."),
            tooling }),
    [](const testing::TestParamInfo<RemediationCase> &info) {
        // Replaces the default numeric suffix, so a failure reads
        // AllFourteen/RemediationTexts.belong_to_their_kinds/installHomebrew and not just an
        // index.
        return std::string(info.param.name);
    });

TEST(Remediation, keeps_the_placeholders_of_its_version_manager_texts_literal)
{
    // Only the version identifier is given, without the home URL that the table row passes,
    // because the text under test must not depend on the payload.
    const Remediation sdkman = Remediation::SetJavaHomeViaSDKMAN { QStringLiteral("17-tem") };
    const Remediation mise = Remediation::SetJavaHomeViaMise { QStringLiteral("temurin-17") };
    EXPECT_TRUE(sdkman.detail().contains(QStringLiteral("java <X>")));
    // The payload "17-tem" contains "17", so filling in the placeholder would make this fail. It
    // also means the fixed text itself may not mention 17.
    EXPECT_FALSE(sdkman.detail().contains(QStringLiteral("17")));
    EXPECT_TRUE(mise.detail().contains(QStringLiteral("java@<version>")));
    EXPECT_FALSE(mise.detail().contains(QStringLiteral("temurin-17")));
}

TEST(Remediation, tells_the_two_brew_cases_apart_by_case_not_by_id_prefix)
{
    // The Temurin case is given the cask "warp" on purpose, so that both ids become "brew:warp".
    // Code that picks a case by its id could not tell these two apart.
    const Remediation temurin = Remediation::InstallTemurinViaBrew { QStringLiteral("warp") };
    const Remediation warp = Remediation::InstallWarpViaBrew { QStringLiteral("warp") };
    // Same cask gives the same id, but the cases differ in value, text and kind.
    EXPECT_EQ(temurin.id(), warp.id());
    EXPECT_FALSE(temurin == warp);
    EXPECT_NE(temurin.title(), warp.title());
    // Exactly one of the two is tooling: the Warp case is, the Temurin case is not, even with the
    // same cask.
    EXPECT_NE(temurin.isToolingKind(), warp.isToolingKind());
}

TEST(Remediation, is_equal_only_for_the_same_case_and_payload)
{
    // One side is wrapped in Remediation explicitly, so the comparison is between whole
    // remediations, case included, and not between two bare payload structs.
    EXPECT_TRUE(
        Remediation(Remediation::InstallViaPKG { 25 }) == Remediation::InstallViaPKG { 25 });
    EXPECT_FALSE(
        Remediation(Remediation::InstallViaPKG { 25 }) == Remediation::InstallViaPKG { 21 });
    // Both hold the major 25, so only the case can make them unequal.
    EXPECT_FALSE(Remediation(Remediation::InstallViaPKG { 25 })
        == Remediation::InstallViaPKGThenJEnv { 25 });
    // The same home with two majors: every part of a payload counts, not just the path.
    const Remediation jenv17 = Remediation::SetJavaHomeViaJenv { jdk17, 17 };
    const Remediation jenv21 = Remediation::SetJavaHomeViaJenv { jdk17, 21 };
    EXPECT_FALSE(jenv17 == jenv21);
    EXPECT_FALSE(Remediation(Remediation::KeepCurrentLegacyJava { jdk17 })
        == Remediation::WriteJavaHomeToZprofile { jdk17 });
    // A case without payload has nothing but its case to compare, so two separate instances are
    // equal.
    EXPECT_TRUE(Remediation(Remediation::InstallHomebrew {}) == Remediation::InstallHomebrew {});
}

TEST(Remediation, knows_the_java_major_that_an_install_puts_on_the_mac)
{
    // Covers each form in which a major is stated: after "@" in a cask, at the start of an SDKMAN
    // identifier ("8.0.392-tem" gives 8), after the dash for mise ("temurin-25.0.1+9" gives 25),
    // or as a plain number.
    const struct {
        const char *name;
        Remediation remediation;
        // Empty when nothing is installed or no major can be read. The jEnv row carries the major
        // 17 in its payload and still expects empty, because it only sets JAVA_HOME.
        std::optional<int> major;
    } cases[] = {
        { "cask", Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") }, 21 },
        { "cask without a major", Remediation::InstallTemurinViaBrew { QStringLiteral("temurin") },
            std::nullopt },
        { "Homebrew then cask",
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") }, 25 },
        { "SDKMAN", Remediation::InstallViaSDKMAN { QStringLiteral("17-tem") }, 17 },
        { "SDKMAN, full version", Remediation::InstallViaSDKMAN { QStringLiteral("8.0.392-tem") },
            8 },
        { "mise", Remediation::InstallViaMise { QStringLiteral("temurin-25.0.1+9") }, 25 },
        { "package", Remediation::InstallViaPKG { 25 }, 25 },
        { "package then jEnv", Remediation::InstallViaPKGThenJEnv { 21 }, 21 },
        { "a JAVA_HOME fix", Remediation::SetJavaHomeViaJenv { jdk17, 17 }, std::nullopt },
        { "kept legacy Java", Remediation::KeepCurrentLegacyJava { jdk17 }, std::nullopt },
        { "Warp", Remediation::InstallWarpViaBrew { QStringLiteral("warp") }, std::nullopt },
    };
    for (const auto &c : cases) {
        // All rows share one EXPECT line, so the trace is what names the failing row.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.remediation.installedJavaMajor(), c.major);
    }
}

} // namespace
} // namespace qora
