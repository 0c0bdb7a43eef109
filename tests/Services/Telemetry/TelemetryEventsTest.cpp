/*
 * Checks the names and payloads of telemetry events and the text helpers they are built from. The
 * helpers come first: masking home folders, cutting text by visible characters, picking the
 * version line and choosing labels. The builders that return an event follow, and last the
 * senders, whose events are caught by a recorder. Where a whole event is compared, an added,
 * dropped or renamed key fails the test as well as a wrong value.
 */
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"

#include "tests/Services/Telemetry/TelemetryPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace qora {
namespace {

using namespace TelemetryEvents;

QUrl file(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Paths under the home folder of whoever runs the tests, which the builders must mask.
QString home(const QString &rest)
{
    // Takes the name from the same function as the builders, so the expected text is "/Users/~/"
    // whoever runs the tests.
    return QStringLiteral("/Users/") + loginName() + u'/' + rest;
}

JDKInfo jdk(const QString &version, const QString &vendor, const QString &path)
{
    // The architecture can be fixed because the entries compared below hold only path, major
    // version and vendor.
    return JDKInfo { version, vendor, QStringLiteral("arm64"), file(path) };
}

TEST(TelemetryEvents, the_login_name_comes_from_the_user_database)
{
    // The builders' masking is only as good as this name.
    EXPECT_FALSE(loginName().isEmpty());
}

TEST(TelemetryEvents, only_the_users_own_home_prefix_is_masked)
{
    // The login name is passed in, so these results do not depend on the machine. The text that is
    // looked for includes the slash after the name: this keeps "developer" from matching "dev",
    // and leaves a path that ends at the name as it is. In "/Users/x/Users/x/Library" the slash
    // that ends the first match also begins the second, so a search that resumes after the whole
    // match would miss one.
    const struct {
        QString login;
        QString text;
        QString expected;
    } cases[] = {
        { "dev", "/Users/dev/Library/Java/JavaVirtualMachines/x/Contents/Home",
            "/Users/~/Library/Java/JavaVirtualMachines/x/Contents/Home" },
        { "dev", "/Library/Java/JavaVirtualMachines/x/Contents/Home",
            "/Library/Java/JavaVirtualMachines/x/Contents/Home" },
        { "dev", "/Users/dev/a:/Users/dev/b", "/Users/~/a:/Users/~/b" },
        { "dev", "/Users/developer/x", "/Users/developer/x" },
        { "dev", "/Users/other/dev/x", "/Users/other/dev/x" },
        { "dev", "/Users/dev", "/Users/dev" }, // only the prefix with its slash
        { "dev", "/users/dev/x", "/users/dev/x" },
        { "", "/Users//x", "/Users//x" }, // no login name: nothing is masked
        // Occurrences that share their slash are each masked.
        { "x", "/Users/x/Users/x/Library", "/Users/~/Users/~/Library" },
        { "x", "/Users/x/Users/x/Users/x/", "/Users/~/Users/~/Users/~/" },
        { "dev", "a/Users/dev//Users/dev/b", "a/Users/~//Users/~/b" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(maskHomeFolder(c.text, c.login), c.expected) << qPrintable(c.text);
}

TEST(TelemetryEvents, cutting_counts_user_perceived_characters)
{
    // Two code points that show as one letter.
    const QString combining = QStringLiteral("e\u0301"); // e + combining acute
    // Four UTF-16 units for one flag. Indicators pair up from the start of a run, so three flags
    // in a row are six indicators but three characters.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA"); // two regional indicators
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD"); // thumbs up + skin tone
    // Three emoji held together by two joiners: eight UTF-16 units that count as one character and
    // must not be split.
    const QString family
        = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // ZWJ sequence
    // Cutting "ab", the accented e and "x" to 3 keeps four UTF-16 units and drops only the x. A
    // cut by units would lose the accent, or leave half an emoji in the other rows. A count beyond
    // the end returns the text whole.
    const struct {
        QString text;
        qsizetype count;
        QString expected;
    } cases[] = {
        { "abc", 3, "abc" },
        { "abcd", 3, "abc" },
        { "ab" + combining + "x", 3, "ab" + combining },
        { combining + combining + combining, 2, combining + combining },
        { "a" + flag + flag, 2, "a" + flag },
        { flag + flag + flag, 3, flag + flag + flag },
        { "ab" + thumb + "c", 3, "ab" + thumb },
        { thumb + thumb, 1, thumb },
        { "a" + family + "b", 2, "a" + family },
        { "", 5, "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(cutToCharacters(c.text, c.count), c.expected) << qPrintable(c.text);
}

TEST(TelemetryEvents, the_version_excerpt_is_the_line_that_names_the_version)
{
    // The start is 25 characters long, so the line has 275, well over the limit of 200.
    const QString longLine = "openjdk version \"21.0.2\" " + QString(250, u'x');
    // The first choice is the line in which the word version is followed by a quote, even when
    // other lines come before it. Without one, the first line that is not empty is taken, and with
    // no such line the result is empty. Besides the usual line ends, the vertical tab, form feed,
    // next line and the two Unicode separators also split lines. The literals around \x0b and \x0c
    // are broken up because a hex escape would take the following b or c as another digit.
    const struct {
        QString output;
        QString expected;
    } cases[] = {
        { "Picked up JAVA_TOOL_OPTIONS: -Xmx1g\nopenjdk version \"17.0.9\" 2023-10-17\nOpenJDK "
          "Runtime",
            "openjdk version \"17.0.9\" 2023-10-17" },
        { "\r\n\r\nwarning\r\njava version \"1.8.0_392\"\r\n", "java version \"1.8.0_392\"" },
        { "a\u2028b version \"21\"\u2029c", "b version \"21\"" },
        { "a\x0b"
          "b\x0c"
          "c version \"9\"\u0085d",
            "c version \"9\"" },
        { "\n\nUnable to locate a Java Runtime.\nPlease visit",
            "Unable to locate a Java Runtime." },
        { "version 17 without quotes", "version 17 without quotes" },
        { "", "" },
        { "\n\r\n", "" },
        { longLine, longLine.left(200) },
    };
    for (const auto &c : cases)
        EXPECT_EQ(javaVersionExcerpt(c.output), c.expected) << qPrintable(c.output);
}

TEST(TelemetryEvents, a_jdk_entry_masks_the_path_and_reports_missing_facts_as_null)
{
    // The path as it was listed, trailing slash included.
    EXPECT_EQ(jdkEntry(jdk("17.0.9", "Eclipse Adoptium",
                  home("Library/Java/JavaVirtualMachines/x/Contents/Home/"))),
        JSONValue(JSONObject {
            { "path", "/Users/~/Library/Java/JavaVirtualMachines/x/Contents/Home/" },
            { "major_version", 17 },
            { "vendor", "Eclipse Adoptium" },
        }));
    // Old version numbers start with "1.", so "1.8.0_392" counts as major 8. An empty vendor is
    // reported as null, not as empty text.
    EXPECT_EQ(jdkEntry(jdk("1.8.0_392", "", "/Library/Java/JavaVirtualMachines/y/Contents/Home")),
        JSONValue(JSONObject {
            { "path", "/Library/Java/JavaVirtualMachines/y/Contents/Home" },
            { "major_version", 8 },
            { "vendor", nullptr },
        }));
    EXPECT_EQ(jdkEntry(jdk("unknown", "X", "/opt/jdk")).as<JSONObject>()->value("major_version"),
        JSONValue());
    // 3000000000 is above 2147483647, so the major version has to be read as a 64-bit number.
    EXPECT_EQ(
        jdkEntry(jdk("3000000000.0.1", "X", "/opt/jdk")).as<JSONObject>()->value("major_version"),
        JSONValue(qint64(3000000000)));
}

TEST(TelemetryEvents, every_diagnosis_has_its_code_and_reason)
{
    // One JDK serves all the rows that need one, since neither the code nor the reason depends on
    // its details.
    const JDKInfo some = jdk("21.0.2", "V", "/opt/jdk");
    // The reasons are fixed texts except for the unknown diagnosis, which passes on its own. That
    // one is cut to 120 characters: 120 stay as they are, and 121 lose the last.
    const struct {
        Diagnosis diagnosis;
        DiagnosisCode expected;
    } cases[] = {
        { Diagnosis::D1_NoJDK {}, { "D1_NoJDK", "no JDK installed" } },
        { Diagnosis::D2_HomeUnset { some }, { "D2_HomeUnset", "JDK installed, JAVA_HOME unset" } },
        { Diagnosis::D3_LegacyOnly { some }, { "D3_LegacyOnly", "only legacy JDK installed" } },
        { Diagnosis::D4_ModernHomeSet { some },
            { "D4_ModernHomeSet", "modern JDK installed, JAVA_HOME set" } },
        { Diagnosis::NoErrorsFound {}, { "no_errors_found", "JDK installed, JAVA_HOME set" } },
        { Diagnosis::Unknown { "probe failed" }, { "unknown", "probe failed" } },
        { Diagnosis::Unknown { QString(120, u'r') }, { "unknown", QString(120, u'r') } },
        { Diagnosis::Unknown { QString(121, u'r') }, { "unknown", QString(120, u'r') } },
    };
    for (const auto &c : cases) {
        const DiagnosisCode code = diagnosisCode(c.diagnosis);
        EXPECT_EQ(code.code, c.expected.code);
        EXPECT_EQ(code.reason, c.expected.reason) << qPrintable(c.expected.code);
    }
}

TEST(TelemetryEvents, every_remediation_has_its_method_label)
{
    const QUrl path = file("/opt/jdk");
    // The label names the means and not what is installed or set, so several remediations share
    // one: "brew", "sdkman", "mise" and "homebrew+brew" each appear twice. A label alone therefore
    // cannot tell which remediation ran; the failure message prints the id for that reason.
    const struct {
        Remediation remediation;
        QString label;
    } cases[] = {
        { Remediation::InstallTemurinViaBrew { "temurin@25" }, "brew" },
        { Remediation::InstallViaSDKMAN { "25-tem" }, "sdkman" },
        { Remediation::InstallViaMise { "temurin-25" }, "mise" },
        { Remediation::InstallViaPKG { 25 }, "pkg" },
        { Remediation::InstallViaPKGThenJEnv { 25 }, "pkg+jenv" },
        { Remediation::WriteJavaHomeToZprofile { path }, "zprofile_write" },
        { Remediation::SetJavaHomeViaSDKMAN { "21-tem" }, "sdkman" },
        { Remediation::SetJavaHomeViaMise { "temurin-21" }, "mise" },
        { Remediation::SetJavaHomeViaJenv { path, 21 }, "jenv" },
        { Remediation::KeepCurrentLegacyJava { path }, "zprofile_write_legacy" },
        { Remediation::InstallHomebrewThenTemurin { "temurin@25" }, "homebrew+brew" },
        { Remediation::InstallWarpViaBrew { "warp" }, "brew" },
        { Remediation::InstallHomebrewThenWarp { "warp" }, "homebrew+brew" },
        { Remediation::InstallHomebrew {}, "homebrew" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(methodLabel(c.remediation), c.label) << qPrintable(c.remediation.id());
}

TEST(TelemetryEvents, architecture_and_shell_labels_never_send_a_shell_name)
{
    EXPECT_EQ(architectureLabel(Architecture::appleSilicon), "arm64");
    EXPECT_EQ(architectureLabel(Architecture::intel), "x86_64");
    EXPECT_EQ(architectureLabel(Architecture::unknown), "unknown");
    EXPECT_EQ(shellLabel(Shell::Zsh {}), "zsh");
    EXPECT_EQ(shellLabel(Shell::Bash {}), "bash");
    EXPECT_EQ(shellLabel(Shell::Fish {}), "fish");
    // The label follows the case and not the name it carries: even an unlisted shell that calls
    // itself "zsh" is reported as "other", and so is one with an empty name.
    for (const QString &name : { QStringLiteral("tcsh"), QStringLiteral("zsh"), QString() })
        EXPECT_EQ(shellLabel(Shell::Other { name }), "other") << qPrintable(name);
}

SystemProfile developerProfile()
{
    // What is not set here keeps its default, and the tests below rely on that: the tools left out
    // are reported as absent. The shell carries a full path so that a leaked name would show up in
    // the launch event.
    SystemProfile profile;
    profile.architecture = Architecture::appleSilicon;
    profile.macosVersion = { 14, 5, 1 };
    profile.shell = Shell::Other { QStringLiteral("/usr/local/bin/nu") };
    profile.homebrewPrefix = file("/opt/homebrew");
    profile.jenvRoot = file(home(".jenv"));
    profile.xcodeCommandLineToolsPath = file("/Library/Developer/CommandLineTools");
    profile.aiTooling.cursor = true;
    profile.aiTooling.aider = true;
    profile.terminals.warp = true;
    return profile;
}

TEST(TelemetryEvents, app_launched_reports_the_profile_and_nothing_without_one)
{
    // The version 14.5.1 is reported without its last part. Tool folders are reduced to true or
    // false, so no path leaves the machine through this event, not even a masked one.
    EXPECT_EQ(appLaunched(developerProfile()),
        (Event { "app_launched",
            {
                { "macos_major", 14 },
                { "macos_minor", 5 },
                { "arch", "arm64" },
                { "shell", "other" },
                { "has_homebrew", true },
                { "has_sdkman", false },
                { "has_mise", false },
                { "has_jenv", true },
                { "has_asdf", false },
                { "has_xcode_clt", true },
            } }));
    // Without a profile the payload is empty, which keeps "not known" apart from a row of false
    // values.
    EXPECT_EQ(appLaunched(std::nullopt), (Event { "app_launched", {} }));
}

TEST(TelemetryEvents, diagnosis_reached_describes_every_installed_jdk)
{
    // The first JDK has an unreadable version and the second a good one, and the diagnosis carries
    // the second. A major version of 0 in the event therefore shows that the number comes from the
    // first installed JDK and not from the diagnosis. The same unreadable version is null inside
    // the list but 0 at the top level.
    SystemProfile profile = developerProfile();
    profile.javaState.installedJDKs = {
        jdk("not a version", "", home("jdks/a")),
        jdk("21.0.2", "Eclipse Adoptium", "/Library/Java/JavaVirtualMachines/t21/Contents/Home"),
    };
    profile.javaState.javaHomeInActiveShell = home("jdks/a");
    EXPECT_EQ(
        diagnosisReached(Diagnosis::D2_HomeUnset { profile.javaState.installedJDKs[1] }, profile),
        (Event { "diagnosis_reached",
            {
                { "diagnosis", "D2_HomeUnset" },
                { "reason", "JDK installed, JAVA_HOME unset" },
                { "java_major_version", 0 }, // the first JDK's version holds no major
                { "discovered_jdks",
                    JSONValue::Array {
                        JSONObject { { "path", "/Users/~/jdks/a" }, { "major_version", nullptr },
                            { "vendor", nullptr } },
                        JSONObject {
                            { "path", "/Library/Java/JavaVirtualMachines/t21/Contents/Home" },
                            { "major_version", 21 }, { "vendor", "Eclipse Adoptium" } },
                    } },
                { "current_java_home", "/Users/~/jdks/a" },
            } }));

    // With the good version in front, the top-level number becomes 21.
    std::swap(profile.javaState.installedJDKs[0], profile.javaState.installedJDKs[1]);
    EXPECT_EQ(
        diagnosisReached(Diagnosis::NoErrorsFound {}, profile).data.value("java_major_version"),
        JSONValue(21));
}

TEST(TelemetryEvents, diagnosis_reached_without_jdks_or_java_home)
{
    // A JAVA_HOME that is unset and one that is set to empty text must give the same event.
    for (const std::optional<QString> &javaHome :
        { std::optional<QString>(), std::optional<QString>("") }) {
        SystemProfile profile;
        profile.javaState.javaHomeInActiveShell = javaHome;
        const Event event = diagnosisReached(Diagnosis::D1_NoJDK {}, profile);
        EXPECT_EQ(event.data.value("java_major_version"), JSONValue(0));
        EXPECT_EQ(event.data.value("discovered_jdks"), JSONValue(JSONValue::Array {}));
        // The key has to be sent with a null value; this check tells that apart from leaving it
        // out.
        ASSERT_TRUE(event.data.contains("current_java_home"));
        EXPECT_EQ(event.data.value("current_java_home"), JSONValue());
    }
}

TEST(TelemetryEvents, verification_events_carry_the_excerpt_and_its_major)
{
    // The options line comes first, as it can in real output, and must not be taken for the
    // version.
    const QString output = "Picked up _JAVA_OPTIONS\nopenjdk version \"17.0.9\" 2023-10-17\n";
    EXPECT_EQ(verifyPassed(output),
        (Event { "verify_passed",
            { { "java_version_excerpt", "openjdk version \"17.0.9\" 2023-10-17" },
                { "java_major_version", 17 } } }));
    // Empty output still sends both keys. An unknown major version is null here, unlike the 0 in
    // the diagnosis event.
    EXPECT_EQ(verifyPassed(""),
        (Event { "verify_passed",
            { { "java_version_excerpt", "" }, { "java_major_version", nullptr } } }));
    // The major version is read from the excerpt, 1.8 giving 8, while the chosen path is only
    // masked and reported.
    EXPECT_EQ(verifyPassedWithLegacy("java version \"1.8.0_392\"",
                  file(home("Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home"))),
        (Event { "verify_passed_with_legacy",
            { { "java_version_excerpt", "java version \"1.8.0_392\"" }, { "java_major_version", 8 },
                { "chosen_path",
                    "/Users/~/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home" } } }));
}

TEST(TelemetryEvents, remediation_failed_cuts_its_reason_to_160_characters)
{
    const Remediation pkg = Remediation::InstallViaPKG { 25 };
    EXPECT_EQ(remediationFailed(pkg, -15, "exit code -15"),
        (Event { "remediation_failed",
            { { "remediation_id", pkg.id() }, { "exit_code", -15 },
                { "reason", "exit code -15" } } }));
    // The accented e is the 160th character but takes two UTF-16 units, so the result is 161 units
    // long. Only "tail" is dropped, and the accent stays with its letter.
    const QString reason = QString(159, u'x') + QStringLiteral("e\u0301tail");
    EXPECT_EQ(remediationFailed(pkg, 1, reason).data.value("reason"),
        JSONValue(QString(159, u'x') + QStringLiteral("e\u0301")));
}

TEST(TelemetryEvents, audit_events_report_detected_tools_and_text_values)
{
    // Each count must agree with the length of its list. The tools are listed as "aider", then
    // "cursor", although the profile sets them the other way round.
    EXPECT_EQ(auditReached(developerProfile(), AuditEntry::nextStepBuildSoftware),
        (Event { "audit_reached",
            { { "ai_tool_count", 2 }, { "terminal_count", 1 },
                { "ai_tools", JSONValue::Array { "aider", "cursor" } },
                { "terminals", JSONValue::Array { "warp" } },
                { "entry", "next_step_build_software" } } }));
    // With nothing detected the list is empty rather than null.
    EXPECT_EQ(auditReached(SystemProfile {}, AuditEntry::heuristic).data.value("ai_tools"),
        JSONValue(JSONValue::Array {}));
    // The stage name passes through unchanged, while the outcome is turned into its text with
    // underscores.
    EXPECT_EQ(auditStageOutcome("stage_2_terminal", StageOutcome::skippedMissingBlocked),
        (Event { "audit_stage_outcome",
            { { "stage_id", "stage_2_terminal" }, { "outcome", "skipped_missing_blocked" } } }));
}

TEST(TelemetryEvents, a_score_reason_is_trimmed_cut_and_null_when_blank)
{
    // Trimming has to come before cutting. In the last row the two leading blanks go first, so 499
    // letters and the emoji make exactly 500 characters. Cutting first would spend two of the 500
    // on blanks and lose the last letter and the emoji. A reason that is absent, empty or only
    // white space becomes null.
    const struct {
        std::optional<QString> reason;
        JSONValue expected;
    } cases[] = {
        { std::nullopt, nullptr },
        { "", nullptr },
        { " \n\t \r\n", nullptr },
        { "  fast and clear \n", "fast and clear" },
        { QString(600, u'z'), QString(500, u'z') },
        { "  " + QString(499, u'z') + "\U0001F44D\U0001F3FDmore",
            QString(499, u'z') + "\U0001F44D\U0001F3FD" },
    };
    for (const auto &c : cases) {
        const Event event = npsSubmitted(9, c.reason);
        EXPECT_EQ(event.name, "nps_submitted");
        EXPECT_EQ(event.data, (JSONObject { { "score", 9 }, { "reason", c.expected } }))
            << qPrintable(c.reason.value_or("<none>"));
    }
}

TEST(TelemetryEvents, senders_hand_their_event_to_the_telemetry_service)
{
    const Remediation warp = Remediation::InstallHomebrewThenWarp { "warp" };
    // Senders return nothing, so each row holds a call to make later, once a recorder is in place.
    // A goal that is not given is sent as null and keeps its key.
    const struct {
        std::function<void()> send;
        Event expected;
    } cases[] = {
        { [&] { sendRemediationApplied(warp); },
            { "remediation_applied",
                { { "remediation_id", warp.id() }, { "method", "homebrew+brew" } } } },
        { [&] { sendRemediationCompleted(warp, 0); },
            { "remediation_completed", { { "remediation_id", warp.id() }, { "exit_code", 0 } } } },
        { [] { sendVerifyFailed("Unable to locate a Java Runtime.\n", -1); },
            { "verify_failed",
                { { "exit_code", -1 },
                    { "java_version_excerpt", "Unable to locate a Java Runtime." } } } },
        { [] { sendChooserShown("d3", 25); },
            { "chooser_shown", { { "screen", "d3" }, { "default_offered", 25 } } } },
        { [] { sendBuildIntentPromptShown(BuildIntentSurface::modernHomeSet); },
            { "build_intent_prompt_shown", { { "surface", "modern_home_set" } } } },
        { [] { sendBuildIntentOptedIn(BuildIntentSurface::postFix); },
            { "build_intent_opted_in", { { "surface", "post_fix" } } } },
        { [] {
             // The escaped blank must arrive as %20. Qt's default text form of a URL would show it
             // as a plain blank, and the query must be kept in full.
             sendAuditOutboundClicked("Warp", QUrl("https://www.warp.dev/?utm_source=a%20b&ref=x"));
         },
            { "audit_outbound_clicked",
                { { "tool", "Warp" },
                    { "url", "https://www.warp.dev/?utm_source=a%20b&ref=x" } } } },
        { [] { sendNextStepSelected("course", "still_blocked", std::nullopt, "next_step_v1"); },
            { "next_step_selected",
                { { "next_step", "course" }, { "outcome", "still_blocked" }, { "goal", nullptr },
                    { "surface", "next_step_v1" } } } },
        { [] { sendNextStepSelected("build", "ready", QString("ship_app"), "s"); },
            { "next_step_selected",
                { { "next_step", "build" }, { "outcome", "ready" }, { "goal", "ship_app" },
                    { "surface", "s" } } } },
    };
    for (const auto &c : cases) {
        // Declared before the recorder, which writes into it, so that it is destroyed after the
        // recorder.
        QList<Event> sent;
        // Lives for one row only, so that each sender is recorded on its own.
        ScopedRecorder recorder([&](const QString &name, const JSONObject &data) {
            sent.append({ name, data });
        });
        c.send();
        // Comparing the whole list also fails when a sender sends nothing or sends twice.
        EXPECT_EQ(sent, QList<Event> { c.expected });
    }
}

} // namespace
} // namespace qora
