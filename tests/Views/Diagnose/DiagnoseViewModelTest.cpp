/*
 * Tests how DiagnoseViewModel turns a system profile into a verdict and a fix. The table-driven
 * cases start from a bare profile, switch on a few tools and compare the remediation or name that
 * the static choosers return. The Diagnosing tests run a whole model: diagnose() has to judge by
 * the current product's rules, store the result as the state and report one usage event. The
 * current product is global, so that fixture puts the Java one back after each test.
 */
#include "QORAEngine/Views/Diagnose/DiagnoseViewModel.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace qora {
namespace {

using State = DiagnoseViewModel::State;

struct ProfileCase {
    const char *name;
    std::function<void(SystemProfile &)> prepare;
};

struct InstallCase {
    const char *name;
    std::function<void(SystemProfile &)> prepare;
    int major;
    Remediation expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name, where it
// would otherwise dump the bytes of a struct it cannot stream.
void PrintTo(const InstallCase &c, std::ostream *os)
{
    *os << c.name;
}

class InstallChoice : public ::testing::TestWithParam<InstallCase> { };

TEST_P(InstallChoice, the_first_tool_found_installs_the_chosen_major)
{
    SystemProfile profile = test::bareProfile();
    GetParam().prepare(profile);
    EXPECT_EQ(
        DiagnoseViewModel::installRemediation(GetParam().major, profile), GetParam().expected);
}

// The first four cases take the winner away one at a time, so Homebrew, SDKMAN, mise and jEnv
// decide in turn. Where none of them is found, a single developer sign (command line tools, an AI
// tool or a terminal) is enough to get Homebrew installed first. The major is spelled each tool's
// way: 21 becomes "temurin@21" for Homebrew, 17 becomes "17-tem" for SDKMAN and 25 becomes
// "temurin-25" for mise.
INSTANTIATE_TEST_SUITE_P(DiagnoseViewModel, InstallChoice,
    ::testing::Values(InstallCase { "homebrew_wins_over_sdkman_and_mise",
                          [](SystemProfile &p) {
                              p.homebrewPrefix = test::homebrew;
                              p.sdkmanRoot = test::sdkman;
                              p.miseExecutable = test::mise;
                              p.jenvRoot = test::jenv;
                          },
                          21, Remediation::InstallTemurinViaBrew { QStringLiteral("temurin@21") } },
        InstallCase { "sdkman_wins_over_mise_and_jenv",
            [](SystemProfile &p) {
                p.sdkmanRoot = test::sdkman;
                p.miseExecutable = test::mise;
                p.jenvRoot = test::jenv;
            },
            17, Remediation::InstallViaSDKMAN { QStringLiteral("17-tem") } },
        InstallCase { "mise_wins_over_jenv",
            [](SystemProfile &p) {
                p.miseExecutable = test::mise;
                p.jenvRoot = test::jenv;
            },
            25, Remediation::InstallViaMise { QStringLiteral("temurin-25") } },
        InstallCase { "jenv_alone_installs_the_package_then_registers_it",
            [](SystemProfile &p) { p.jenvRoot = test::jenv; }, 17,
            Remediation::InstallViaPKGThenJEnv { 17 } },
        InstallCase { "command_line_tools_make_a_developer_who_gets_homebrew_first",
            [](SystemProfile &p) { p.xcodeCommandLineToolsPath = test::commandLineTools; }, 25,
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@25") } },
        InstallCase { "an_ai_tool_makes_a_developer",
            [](SystemProfile &p) { p.aiTooling.cursor = true; }, 21,
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@21") } },
        InstallCase { "a_terminal_makes_a_developer",
            [](SystemProfile &p) { p.terminals.ghostty = true; }, 17,
            Remediation::InstallHomebrewThenTemurin { QStringLiteral("temurin@17") } },
        InstallCase { "nothing_gives_the_installer_package", [](SystemProfile &) {}, 25,
            Remediation::InstallViaPKG { 25 } },
        // asdf and the Java facts play no part: still the installer package.
        InstallCase { "asdf_and_installed_jdks_change_nothing",
            [](SystemProfile &p) {
                p.asdfRoot = test::asdf;
                p.javaState.installedJDKs = { test::jdk(QStringLiteral("1.8.0_392"),
                    QStringLiteral("/Library/Java/JavaVirtualMachines/8.jdk/Contents/Home")) };
            },
            21, Remediation::InstallViaPKG { 21 } }),
    [](const auto &info) { return std::string(info.param.name); });

struct JavaHomeCase {
    const char *name;
    std::function<void(SystemProfile &)> prepare;
    Remediation expected;
};

void PrintTo(const JavaHomeCase &c, std::ostream *os)
{
    *os << c.name;
}

const QString jdkHome
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

class JavaHomeChoice : public ::testing::TestWithParam<JavaHomeCase> { };

TEST_P(JavaHomeChoice, the_first_version_manager_found_points_java_home_at_the_jdk)
{
    SystemProfile profile = test::bareProfile();
    GetParam().prepare(profile);
    EXPECT_EQ(
        DiagnoseViewModel::d2Remediation(test::jdk(QStringLiteral("21.0.2"), jdkHome), profile),
        GetParam().expected);
}

// Version 21.0.2 has three spellings here: "21.0.2-local" for SDKMAN, "temurin-21.0.2" for mise
// and the bare number 21 for jEnv. test::jdk() leaves source and managerVersion at their defaults,
// so these names have to be built from the version.
INSTANTIATE_TEST_SUITE_P(DiagnoseViewModel, JavaHomeChoice,
    ::testing::Values(JavaHomeCase { "sdkman_wins_over_mise_and_jenv",
                          [](SystemProfile &p) {
                              p.sdkmanRoot = test::sdkman;
                              p.miseExecutable = test::mise;
                              p.jenvRoot = test::jenv;
                          },
                          Remediation::SetJavaHomeViaSDKMAN {
                              QStringLiteral("21.0.2-local"), QUrl::fromLocalFile(jdkHome) } },
        JavaHomeCase { "mise_wins_over_jenv",
            [](SystemProfile &p) {
                p.miseExecutable = test::mise;
                p.jenvRoot = test::jenv;
            },
            Remediation::SetJavaHomeViaMise {
                QStringLiteral("temurin-21.0.2"), QUrl::fromLocalFile(jdkHome) } },
        JavaHomeCase { "jenv_alone_with_the_leading_number",
            [](SystemProfile &p) { p.jenvRoot = test::jenv; },
            Remediation::SetJavaHomeViaJenv { QUrl::fromLocalFile(jdkHome), 21 } },
        JavaHomeCase { "homebrew_is_not_consulted",
            [](SystemProfile &p) {
                p.homebrewPrefix = test::homebrew;
                p.xcodeCommandLineToolsPath = test::commandLineTools;
            },
            Remediation::WriteJavaHomeToZprofile { QUrl::fromLocalFile(jdkHome) } },
        JavaHomeCase { "nothing_writes_the_zprofile", [](SystemProfile &) {},
            Remediation::WriteJavaHomeToZprofile { QUrl::fromLocalFile(jdkHome) } }),
    [](const auto &info) { return std::string(info.param.name); });

TEST(DiagnoseViewModel, a_jdk_that_the_version_manager_holds_is_named_by_its_own_folder)
{
    // Adds to a plain JDK which manager holds it and under what name. The version stays 25.0.1
    // throughout, so an expected name such as "25.0.1-zulu" cannot come from the version alone.
    const auto held = [](const char *path, JDKSource source, const char *name) {
        JDKInfo jdk = test::jdk(QStringLiteral("25.0.1"), QString::fromLatin1(path));
        jdk.source = source;
        jdk.managerVersion = QString::fromLatin1(name);
        return jdk;
    };
    const JDKInfo sdkman
        = held("/Users/tester/.sdkman/candidates/java/25.0.1-tem", JDKSource::sdkman, "25.0.1-tem");
    const JDKInfo sdkmanBundle
        = held("/Users/tester/.sdkman/candidates/java/25.0.1-zulu/Contents/Home", JDKSource::sdkman,
            "25.0.1-zulu");
    const JDKInfo mise = held("/Users/tester/.local/share/mise/installs/java/temurin-25.0.1/",
        JDKSource::mise, "temurin-25.0.1");
    const JDKInfo miseBundle
        = held("/Users/tester/.local/share/mise/installs/java/temurin-25.0.1/Contents/Home",
            JDKSource::mise, "temurin-25.0.1");
    // This name ends in ".jdk" while the one expected for mise does not, so the case fails if mise
    // is given asdf's name instead of one built from the version 25.0.1.
    const JDKInfo asdf = held("/Users/tester/.asdf/installs/java/temurin-25.0.1.jdk/Contents/Home",
        JDKSource::asdf, "temurin-25.0.1.jdk");
    const auto withSDKMAN = [](SystemProfile &p) { p.sdkmanRoot = test::sdkman; };
    const auto withMise = [](SystemProfile &p) { p.miseExecutable = test::mise; };
    using R = Remediation;
    const struct {
        const char *name;
        JDKInfo jdk;
        std::function<void(SystemProfile &)> prepare;
        Remediation expected;
    } cases[] = {
        { "SDKMAN's", sdkman, withSDKMAN, R::SetJavaHomeViaSDKMAN { "25.0.1-tem", sdkman.path } },
        { "mise's", mise, withMise, R::SetJavaHomeViaMise { "temurin-25.0.1", mise.path } },
        // A folder that holds the bundle: its name, not the home's last folder ("Home").
        { "SDKMAN's bundle", sdkmanBundle, withSDKMAN,
            R::SetJavaHomeViaSDKMAN { "25.0.1-zulu", sdkmanBundle.path } },
        { "mise's bundle", miseBundle, withMise,
            R::SetJavaHomeViaMise { "temurin-25.0.1", miseBundle.path } },
        // Held by another manager: mise is given the JDK under its Temurin name.
        { "asdf's, for mise", asdf, withMise,
            R::SetJavaHomeViaMise { "temurin-25.0.1", asdf.path } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SystemProfile profile = test::bareProfile();
        c.prepare(profile);
        EXPECT_EQ(DiagnoseViewModel::d2Remediation(c.jdk, profile), c.expected);
    }
}

// A name has at most 15 characters, of which "-local" takes six. "1.8.0_392" has nine and just
// fits; "21.0.10.0.1" has eleven, would reach 17 and is cut to its major, giving "21-local". Where
// no usable character remains, as with the Arabic-Indic digits, 25 takes the version's place.
TEST(DiagnoseViewModel, sdkman_gets_a_jdk_it_lacks_as_a_local_version_that_is_no_identifier)
{
    const struct {
        QString version;
        QString name;
    } cases[] = {
        { QStringLiteral("21.0.2"), QStringLiteral("21.0.2-local") },
        { QStringLiteral("1.8.0_392"), QStringLiteral("1.8.0_392-local") }, // 15 characters
        { QStringLiteral("21.0.10.0.1"), QStringLiteral("21-local") }, // too long with "-local"
        { QStringLiteral("21 LTS/x"), QStringLiteral("21LTSx-local") }, // no blank or slash
        { QStringLiteral("22-ea"), QStringLiteral("22-ea-local") },
        { QStringLiteral("٢١"), QStringLiteral("25-local") },
    };
    for (const auto &c : cases) {
        const QString name = DiagnoseViewModel::sdkmanLocalVersion(
            test::jdk(c.version, QStringLiteral("/opt/jdk")));
        EXPECT_EQ(name, c.name) << c.version.toStdString();
        EXPECT_LE(name.size(), 15);
        // The install cases expect identifiers with this ending, such as "17-tem"; a local name
        // that had it could be mistaken for one of them.
        EXPECT_FALSE(name.endsWith(QLatin1String("-tem")));
    }
}

// "1.8.0_292" gives 8, because old Java versions carry the major after "1.". Other text can still
// yield its leading number: "..17..0" gives 17 and "-3" gives -3. Without a usable number the
// result is 25, which also holds for 3000000000, a value above 2147483647, the largest 32-bit int.
TEST(DiagnoseViewModel, the_jenv_major_is_the_java_major_else_the_leading_number_else_25)
{
    const std::pair<QString, long long> cases[] = {
        { QStringLiteral("17"), 17 }, { QStringLiteral("1.8.0_292"), 8 }, { QString(), 25 },
        { QStringLiteral("beta"), 25 }, { QStringLiteral(".21"), 21 },
        { QStringLiteral("21.0.2"), 21 }, { QStringLiteral("..17..0"), 17 },
        { QStringLiteral("+22.1"), 22 }, { QStringLiteral("-3"), -3 },
        { QStringLiteral("22-ea"), 22 }, // the Java major, not 25
        { QStringLiteral("21-ea.5"), 21 },
        { QStringLiteral("3000000000"), 25 }, // a Java major, but none that fits
        { QStringLiteral(" 21"), 25 }, // no white space
        { QStringLiteral("+"), 25 }, { QStringLiteral("."), 25 },
        { QStringLiteral("\u0662\u0661"), 25 }, // Arabic-Indic digits are not decimal digits here
        { QStringLiteral("99999999999999999999999"), 25 }, // too large to be a major
    };
    for (const auto &[version, expected] : cases) {
        SCOPED_TRACE(version.toStdString());
        EXPECT_EQ(
            DiagnoseViewModel::jenvMajorVersion(test::jdk(version, QStringLiteral("/opt/jdk"))),
            expected);
    }
}

class Diagnosing : public ::testing::Test {
protected:
    // Runs after a failed test too, so a product set by one test cannot leak into the next through
    // the global setting.
    ~Diagnosing() override { ProductConfig::setCurrent(ProductConfig::java()); }

    // Must stay declared before the recorder: members are destroyed in reverse order, so the
    // recorder, whose callback writes here, goes first.
    test::RecordedEvents recorded;
    TelemetryEvents::ScopedRecorder recorder { [this](const QString &name, const JSONObject &data) {
        recorded.record(name, data);
    } };
    DiagnoseViewModel model;
};

TEST_F(Diagnosing, a_new_view_model_is_probing)
{
    EXPECT_EQ(model.state(), State(State::Probing {}));
}

TEST_F(Diagnosing, each_verdict_is_stored_with_a_java_home_fix_only_for_an_unset_java_home)
{
    const JDKInfo modern = test::jdk(QStringLiteral("21.0.2"), jdkHome);
    const JDKInfo legacy = test::jdk(QStringLiteral("1.8.0_392"),
        QStringLiteral("/Library/Java/JavaVirtualMachines/8.jdk/Contents/Home"));
    struct Case {
        const char *name;
        ProbeBundle bundle;
        Diagnosis verdict;
        std::optional<Remediation> d2;
    };
    // Mind the order: callers give JAVA_HOME before the folder entries, while ProbeBundle takes
    // the folder first. By default a case has no JAVA_HOME and an empty folder.
    const auto bundle = [](QList<JDKInfo> jdks, std::optional<QString> javaHome = std::nullopt,
                            QStringList folder = {}) {
        return ProbeBundle { std::nullopt, std::move(jdks), std::move(folder),
            std::move(javaHome) };
    };
    // Two pairs of cases differ in a single fact. "home_set" is "home_unset" plus a JAVA_HOME,
    // which turns D2 into D4 and removes the fix; "unknown" is "no_jdk" plus a folder entry that
    // yielded no JDK, which turns D1 into Unknown.
    const Case cases[] = {
        { "no_jdk", bundle({}), Diagnosis::D1_NoJDK {}, std::nullopt },
        { "home_unset", bundle({ modern }), Diagnosis::D2_HomeUnset { modern },
            Remediation::SetJavaHomeViaJenv { modern.path, 21 } },
        { "legacy_only", bundle({ legacy }), Diagnosis::D3_LegacyOnly { legacy }, std::nullopt },
        { "home_set", bundle({ modern }, jdkHome), Diagnosis::D4_ModernHomeSet { modern },
            std::nullopt },
        { "unknown", bundle({}, std::nullopt, { QStringLiteral("broken.jdk") }),
            Diagnosis::Unknown { QStringLiteral(
                "JavaVirtualMachines directory has entries (broken.jdk) but "
                "/usr/libexec/java_home couldn't parse any JDKs — possible malformed install.") },
            std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new model starts from Probing, so no verdict carries over between cases. The recorder
        // is shared by the whole test and has to be emptied, or the check for exactly one event
        // would fail from the second case on.
        DiagnoseViewModel fresh;
        recorded.clear();
        SystemProfile profile = test::bareProfile();
        profile.jenvRoot = test::jenv; // the JAVA_HOME fix goes through jEnv here
        profile.javaState = c.bundle;

        fresh.diagnose(profile);

        // The middle field stays empty even for D1 and D3: installRemediation() needs a major, and
        // diagnose() is not given one.
        EXPECT_EQ(fresh.state(), State(State::Diagnosed { c.verdict, std::nullopt, c.d2 }));
        // ASSERT rather than EXPECT, because first() must not be called on an empty list: the test
        // has to stop here when no event came.
        ASSERT_EQ(recorded.names(), QStringList { QStringLiteral("diagnosis_reached") });
        EXPECT_EQ(recorded.events().first().data,
            TelemetryEvents::diagnosisReached(c.verdict, profile).data);
    }
}

// Rules that answer with a fixed verdict, for the verdicts the Java rules never give.
class FixedRules : public DiagnosisProfile {
public:
    explicit FixedRules(Diagnosis verdict)
        : m_verdict(std::move(verdict))
    {
    }
    Diagnosis diagnose(const ProbeBundle &) const override { return m_verdict; }

private:
    Diagnosis m_verdict;
};

TEST_F(Diagnosing, the_current_products_rules_decide)
{
    ProductConfig config = ProductConfig::java();
    config.diagnosisProfile = std::make_shared<FixedRules>(Diagnosis::NoErrorsFound {});
    ProductConfig::setCurrent(config);

    // With no JDK and no folder entries the Java rules answer D1_NoJDK, as the "no_jdk" case
    // shows, so NoErrorsFound can come only from the replaced rules.
    model.diagnose(test::bareProfile());

    EXPECT_EQ(model.state(),
        State(State::Diagnosed { Diagnosis::NoErrorsFound {}, std::nullopt, std::nullopt }));
    EXPECT_EQ(recorded.events().first().data.value(QStringLiteral("diagnosis")),
        JSONValue(QStringLiteral("no_errors_found")));
}

TEST_F(Diagnosing, observers_hear_only_of_real_changes)
{
    QSignalSpy changes(&model, &DiagnoseViewModel::stateChanged);
    // A new model already holds Probing, so this assigns an equal value and must emit nothing.
    model.setState(State::Probing {});
    EXPECT_EQ(changes.count(), 0);

    const State diagnosed = State::Diagnosed { Diagnosis::D1_NoJDK {},
        Remediation::InstallViaPKG { 25 }, std::nullopt };
    model.setState(diagnosed);
    model.setState(diagnosed);
    EXPECT_EQ(changes.count(), 1);

    // Same case, other payload: a change.
    model.setState(State::Diagnosed {
        Diagnosis::D1_NoJDK {}, Remediation::InstallViaPKG { 21 }, std::nullopt });
    EXPECT_EQ(changes.count(), 2);
    const Verifier::Result result { QStringLiteral("openjdk version \"25\""), 0, std::nullopt };
    model.setState(State::Verified { Remediation::InstallViaPKG { 25 }, result });
    model.setState(State::Verified { Remediation::InstallViaPKG { 25 }, result });
    EXPECT_EQ(changes.count(), 3);
    // Differs from the state before only in JAVA_HOME: absent there, an empty string here. An
    // optional that holds a null QString is not equal to nullopt, so this counts as a change.
    model.setState(State::Verified {
        Remediation::InstallViaPKG { 25 }, { result.javaVersionOutput, 0, QString() } });
    EXPECT_EQ(changes.count(), 4);
    // Both states carry the same text, yet two more signals are expected: a different case is a
    // change even with an equal payload.
    model.setState(State::Error { QStringLiteral("x") });
    model.setState(State::Completed { QStringLiteral("x") });
    EXPECT_EQ(changes.count(), 6);
}

} // namespace
} // namespace qora
