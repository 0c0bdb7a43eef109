/*
 * Checks the values behind a diagnosis: the headline and explanation shown for each case, the
 * surface that follows it, and the equality and hashing of diagnoses, JDK entries and probe
 * bundles. The texts are compared in full through a parameter table, so a change of one character
 * in the wording fails its row. The other tests build small values with the jdk helper and compare
 * ones that differ in a single part, which also fixes that absent and empty are different values.
 */
#include "QORAEngine/Model/Diagnosis.h"

#include "QORAEngine/Model/Navigation.h"
#include "tests/Support/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

namespace qora {
namespace {

// The default path of jdk(). Entries made without a path of their own therefore share one id, and
// the identity tests rely on that.
const QString home
    = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");

JDKInfo jdk(const QString &version, const QString &vendor = QStringLiteral("Eclipse Adoptium"),
    const QString &path = home)
{
    return JDKInfo { version, vendor, QStringLiteral("arm64"), QUrl::fromLocalFile(path) };
}

// name becomes part of the test name, while title and summary hold the complete expected text,
// escapes included.
struct TextCase {
    const char *name;
    Diagnosis diagnosis;
    QString title;
    QString summary;
};

// GoogleTest finds this overload through the namespace of TextCase, so it has to stay beside the
// struct. Without it a parameter would be printed as raw bytes.
void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class DiagnosisTexts : public testing::TestWithParam<TextCase> { };

TEST_P(DiagnosisTexts, match_the_shown_headline_and_explanation)
{
    EXPECT_EQ(GetParam().diagnosis.title(), GetParam().title);
    // In running text, asterisks, square brackets, backquotes and backslashes from the values get
    // a backslash, while round brackets and the underscore in arm_64 stay as they are. The path in
    // D3_LegacyOnly is a code span instead: it keeps its characters and the fence grows, so a path
    // whose longest run of backquotes is two gets a fence of three.
    EXPECT_EQ(GetParam().diagnosis.summary(), GetParam().summary);
}

// The rows also pin which version is shown. D2_HomeUnset keeps the full text, 21.0.2, while
// D3_LegacyOnly and D4_ModernHomeSet show the major when there is one: 1.8.0_402 becomes 8 and
// 25.0.1 becomes 25. Without digits the version text itself appears, as for unknown-build, and an
// empty version leaves two blanks in a row. The lambda at the end names each test after its row,
// so the names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DiagnosisTexts,
    testing::Values(
        TextCase { "no_jdk", Diagnosis::D1_NoJDK {}, QStringLiteral("Java is not installed"),
            QStringLiteral(
                "Java is not installed on this Mac. We'll install Eclipse Temurin (a free, "
                "well-maintained Java distribution) for you. Java 25 is the current LTS and "
                "a good default; if you work or study somewhere that uses a specific Java "
                "version, check with your team before choosing.") },
        TextCase { "home_unset", Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2")) },
            QStringLiteral("JAVA_HOME isn't set"),
            QStringLiteral("Java 21.0.2 (Eclipse Adoptium, arm64) is installed at "
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home, "
                           "but JAVA_HOME isn't set in your shell. Many build tools (Maven, "
                           "Gradle, some IDE plugins) depend on JAVA_HOME pointing at the "
                           "Java installation.") },
        TextCase { "home_unset_empty_vendor",
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), QString()) },
            QStringLiteral("JAVA_HOME isn't set"),
            QStringLiteral("Java 21.0.2 (, arm64) is installed at "
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home, "
                           "but JAVA_HOME isn't set in your shell. Many build tools (Maven, "
                           "Gradle, some IDE plugins) depend on JAVA_HOME pointing at the "
                           "Java installation.") },
        TextCase { "legacy_numbering_shows_the_major",
            Diagnosis::D3_LegacyOnly { jdk(QStringLiteral("1.8.0_402"), QString(),
                QStringLiteral("/opt/jdk8/Contents/Home")) },
            QStringLiteral("Java is installed, but it's too old"),
            QStringLiteral("We found Java 8 on your Mac (at `/opt/jdk8/Contents/Home`). Most "
                           "modern Java software requires Java 21 or newer. We recommend "
                           "Java 25 if you have no specific requirement; if you work or "
                           "study somewhere that uses a specific Java version, check with "
                           "your team before choosing.") },
        TextCase { "legacy_without_digits_shows_the_version_text",
            Diagnosis::D3_LegacyOnly {
                jdk(QStringLiteral("unknown-build"), QString(), QStringLiteral("/opt/jdk/")) },
            QStringLiteral("Java is installed, but it's too old"),
            QStringLiteral("We found Java unknown-build on your Mac (at `/opt/jdk/`). Most "
                           "modern Java software requires Java 21 or newer. We recommend "
                           "Java 25 if you have no specific requirement; if you work or "
                           "study somewhere that uses a specific Java version, check with "
                           "your team before choosing.") },
        TextCase { "legacy_with_empty_version",
            Diagnosis::D3_LegacyOnly { jdk(QString(), QString(), QStringLiteral("/opt/jdk")) },
            QStringLiteral("Java is installed, but it's too old"),
            QStringLiteral("We found Java  on your Mac (at `/opt/jdk`). Most modern Java "
                           "software requires Java 21 or newer. We recommend Java 25 if you "
                           "have no specific requirement; if you work or study somewhere "
                           "that uses a specific Java version, check with your team before "
                           "choosing.") },
        // What the probes read shows literally: never a link, emphasis or a broken code span.
        TextCase { "home_unset_with_markup_in_the_values",
            Diagnosis::D2_HomeUnset { JDKInfo { QStringLiteral("21*ea*"),
                QStringLiteral("[x](https://evil.example)"), QStringLiteral("arm_64"),
                QUrl::fromLocalFile(QStringLiteral("/opt/a`b\\jdk")) } },
            QStringLiteral("JAVA_HOME isn't set"),
            QStringLiteral("Java 21\\*ea\\* (\\[x\\](https://evil.example), arm_64) is "
                           "installed at /opt/a\\`b\\\\jdk, but JAVA_HOME isn't set in your "
                           "shell. Many build tools (Maven, Gradle, some IDE plugins) depend on "
                           "JAVA_HOME pointing at the Java installation.") },
        TextCase { "legacy_path_with_backquotes_keeps_its_code_span",
            Diagnosis::D3_LegacyOnly {
                jdk(QStringLiteral("1.8.0_402"), QString(), QStringLiteral("/opt/`jdk``8`")) },
            QStringLiteral("Java is installed, but it's too old"),
            QStringLiteral("We found Java 8 on your Mac (at ``` /opt/`jdk``8` ```). Most "
                           "modern Java software requires Java 21 or newer. We recommend "
                           "Java 25 if you have no specific requirement; if you work or "
                           "study somewhere that uses a specific Java version, check with "
                           "your team before choosing.") },
        TextCase { "modern_home_set_with_markup_in_the_values",
            Diagnosis::D4_ModernHomeSet {
                jdk(QStringLiteral("**beta**"), QString(), QStringLiteral("/opt/[jdk]")) },
            QStringLiteral("Java is set up correctly"),
            QStringLiteral("Java \\*\\*beta\\*\\* is installed at /opt/\\[jdk\\], and "
                           "JAVA_HOME is pointing at it. Nothing to fix.") },
        TextCase { "modern_home_set", Diagnosis::D4_ModernHomeSet { jdk(QStringLiteral("25.0.1")) },
            QStringLiteral("Java is set up correctly"),
            QStringLiteral("Java 25 is installed at "
                           "/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home, "
                           "and JAVA_HOME is pointing at it. Nothing to fix.") },
        TextCase { "no_errors_found", Diagnosis::NoErrorsFound {},
            QStringLiteral("Java is installed"),
            QStringLiteral("Java is installed and JAVA_HOME is set. Let us know if we should "
                           "do more.") },
        TextCase { "unknown_shows_its_reason",
            Diagnosis::Unknown { QStringLiteral("Reason with (entries) and — dash") },
            QStringLiteral("Couldn't auto-diagnose"),
            QStringLiteral("Reason with (entries) and — dash") },
        // A reason is plain text that quotes folder names: its markup characters are escaped.
        TextCase { "unknown_reason_shows_literally",
            Diagnosis::Unknown { QStringLiteral("Reason with `code` and — dash") },
            QStringLiteral("Couldn't auto-diagnose"),
            QStringLiteral("Reason with \\`code\\` and — dash") }),
    [](const testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

TEST(Diagnosis, leads_each_case_to_its_completion_surface)
{
    // One JDK serves as the payload wherever a case needs it, so a difference between the surfaces
    // comes from the case alone.
    const JDKInfo any = jdk(QStringLiteral("21"));
    // The three cases that leave something to fix share this surface.
    const CompletionSurface postFix = CompletionSurface::Prompt { BuildIntentSurface::postFix };
    EXPECT_EQ(Diagnosis(Diagnosis::D1_NoJDK {}).completionSurface(), postFix);
    EXPECT_EQ(Diagnosis(Diagnosis::D2_HomeUnset { any }).completionSurface(), postFix);
    EXPECT_EQ(Diagnosis(Diagnosis::D3_LegacyOnly { any }).completionSurface(), postFix);
    EXPECT_EQ(Diagnosis(Diagnosis::D4_ModernHomeSet { any }).completionSurface(),
        CompletionSurface(CompletionSurface::Prompt { BuildIntentSurface::modernHomeSet }));
    EXPECT_EQ(Diagnosis(Diagnosis::NoErrorsFound {}).completionSurface(),
        CompletionSurface(CompletionSurface::Prompt { BuildIntentSurface::noErrorsFound }));
    // Unknown is the one case that leads to no prompt.
    EXPECT_EQ(Diagnosis(Diagnosis::Unknown { QStringLiteral("x") }).completionSurface(),
        CompletionSurface(CompletionSurface::Excluded {}));
}

TEST(Diagnosis, is_equal_only_for_the_same_case_and_payload)
{
    const JDKInfo a = jdk(QStringLiteral("21.0.2"));
    const JDKInfo b = jdk(QStringLiteral("21.0.3"));
    EXPECT_TRUE(
        Diagnosis(Diagnosis::D2_HomeUnset { a }) == Diagnosis(Diagnosis::D2_HomeUnset { a }));
    EXPECT_FALSE(
        Diagnosis(Diagnosis::D2_HomeUnset { a }) == Diagnosis(Diagnosis::D2_HomeUnset { b }));
    // The payload is the same on both sides, so only the case can tell them apart.
    EXPECT_FALSE(
        Diagnosis(Diagnosis::D2_HomeUnset { a }) == Diagnosis(Diagnosis::D4_ModernHomeSet { a }));
    EXPECT_FALSE(Diagnosis(Diagnosis::D1_NoJDK {}) == Diagnosis(Diagnosis::NoErrorsFound {}));
    EXPECT_FALSE(Diagnosis(Diagnosis::Unknown { QStringLiteral("a") })
        == Diagnosis(Diagnosis::Unknown { QStringLiteral("b") }));
}

TEST(JDKInfo, is_identified_by_its_path_but_compared_on_every_field)
{
    // Same path, different version: the ids match while the values differ. Code that looks a JDK
    // up by id can therefore find an entry whose other fields have changed.
    const JDKInfo older = jdk(QStringLiteral("21.0.1"));
    const JDKInfo newer = jdk(QStringLiteral("21.0.2"));
    EXPECT_EQ(older.id(), newer.id());
    EXPECT_NE(older, newer);

    JDKInfo otherArchitecture = older;
    otherArchitecture.architecture = QStringLiteral("x86_64");
    EXPECT_NE(older, otherArchitecture);
    EXPECT_NE(older,
        jdk(QStringLiteral("21.0.1"), QStringLiteral("Eclipse Adoptium"),
            QStringLiteral("/opt/other")));
}

TEST(JDKInfo, hashes_consistently_with_equality)
{
    const JDKInfo a = jdk(QStringLiteral("21.0.2"));
    const JDKInfo sameAsA = jdk(QStringLiteral("21.0.2"));
    // Equal values must hash alike, or a QSet could keep both. The reverse is not required, and
    // unequal values may share a hash.
    EXPECT_EQ(qHash(a), qHash(sameAsA));

    const QSet<JDKInfo> set { a, sameAsA, jdk(QStringLiteral("21.0.3")),
        jdk(QStringLiteral("21.0.2"), QStringLiteral("Azul")) };
    // Four entries go in and a absorbs sameAsA, which leaves 21.0.2, 21.0.3 and the Azul one. All
    // of them have the same path, so a set keyed by id would hold just one.
    EXPECT_EQ(set.size(), 3);
}

TEST(JDKInfo, reads_its_major_from_the_bare_version)
{
    // A leading 1 is the old numbering, where the major is the second number: 1.8.0_402 gives 8,
    // but 21.0.2 gives 21.
    EXPECT_EQ(jdk(QStringLiteral("1.8.0_402")).majorVersion(), 8);
    EXPECT_EQ(jdk(QStringLiteral("21.0.2")).majorVersion(), 21);
    // An empty version gives nullopt and not 0, so callers have to handle a missing major.
    EXPECT_EQ(jdk(QString()).majorVersion(), std::nullopt);
}

TEST(ProbeBundle, compares_lists_in_order_and_absent_only_with_absent)
{
    // The fields are filled by position. The last one is an empty JAVA_HOME that is present, which
    // noHome needs below as its opposite.
    const ProbeBundle bundle { QStringLiteral("/usr/bin/java"),
        { jdk(QStringLiteral("17")), jdk(QStringLiteral("21")) },
        { QStringLiteral("a.jdk"), QStringLiteral("b.jdk") }, QString() };
    ProbeBundle copy = bundle;
    EXPECT_EQ(bundle, copy);

    // Both lists hold the same two JDKs, so this copy differs from bundle in the order alone.
    ProbeBundle reordered = bundle;
    std::swap(reordered.installedJDKs[0], reordered.installedJDKs[1]);
    EXPECT_NE(bundle, reordered);

    ProbeBundle noHome = bundle;
    noHome.javaHomeInActiveShell = std::nullopt; // absent differs from an empty value
    EXPECT_NE(bundle, noHome);

    // The names are the same two in reverse, so the folder listing is compared in order as well.
    ProbeBundle otherListing = bundle;
    otherListing.jvmDirContents = { QStringLiteral("b.jdk"), QStringLiteral("a.jdk") };
    EXPECT_NE(bundle, otherListing);
}

} // namespace
} // namespace qora
