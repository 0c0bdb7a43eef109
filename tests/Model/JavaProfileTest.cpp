/*
 * Checks how a Java major is read from version text and how a diagnosis is reached from what the
 * probes saw. The first feeds the second: majors below 21 count as legacy, 21 and above as modern,
 * and for a modern JDK the value of JAVA_HOME decides between D2 and D4. The inputs are plain
 * values, so paths and resolved folders need not exist on the machine. The order of a JDK list is
 * part of the input, since the first of equal majors wins.
 */
#include "QORAEngine/Model/JavaProfile.h"

#include "QORAEngine/Model/FilePath.h"
#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <future>
#include <vector>

namespace qora {
namespace {

// Wraps a version the way `java -version` prints it, so 17.0.2 becomes version "17.0.2".
// javaMajorVersion looks for this form and ignores a bare number.
QString quoted(const QString &version)
{
    return QStringLiteral("version \"") + version + u'"';
}

struct VersionCase {
    // Also becomes part of the test's name, so it has to be unique in the table and made of
    // letters, digits and underscores.
    const char *name;
    QString text;
    // No value means that the text has no readable major. The type has 64 bits because the table
    // goes beyond 32.
    std::optional<qint64> expected;
};

// GoogleTest finds this through the argument's namespace. Without it, a failing case would be
// shown as the bytes of the struct.
void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << c.name;
}

class JavaMajorVersion : public testing::TestWithParam<VersionCase> { };

TEST_P(JavaMajorVersion, reads_the_major_of_the_first_version_statement)
{
    EXPECT_EQ(javaMajorVersion(GetParam().text), GetParam().expected) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Table, JavaMajorVersion,
    testing::Values(VersionCase { "modern", quoted(QStringLiteral("17.0.2")), 17 },
        VersionCase { "java_version_output",
            QStringLiteral("openjdk version \"21.0.1\" 2023-10-17\nOpenJDK Runtime "
                           "Environment Temurin-21.0.1+12 (build 21.0.1+12)\n"),
            21 },
        VersionCase { "legacy_with_update", quoted(QStringLiteral("1.8.0_392")), 8 },
        VersionCase { "legacy_short", quoted(QStringLiteral("1.8")), 8 },
        VersionCase { "bare_one", quoted(QStringLiteral("1")), 1 },
        VersionCase { "one_point_zero", quoted(QStringLiteral("1.0")), 0 },
        VersionCase { "early_access_suffix", quoted(QStringLiteral("25-ea")), 25 },
        VersionCase { "empty_quotes", quoted(QString()), std::nullopt },
        VersionCase { "capital_v", QStringLiteral("Version \"17.0.2\""), std::nullopt },
        VersionCase { "no_quote_after_blanks", QStringLiteral("version 17.0.2"), std::nullopt },
        VersionCase { "no_blank", QStringLiteral("version\"17\""), std::nullopt },
        VersionCase { "empty_text", QString(), std::nullopt },
        VersionCase { "first_of_two",
            quoted(QStringLiteral("11.0.2")) + u' ' + quoted(QStringLiteral("21.0.1")), 11 },
        VersionCase { "any_white_space", QStringLiteral("version\t\n  \"22\""), 22 },
        VersionCase { "unicode_white_space", QStringLiteral("version\u00A0\"23\""), 23 },
        VersionCase { "no_closing_quote", QStringLiteral("version \"19"), 19 },
        VersionCase { "leading_zeros", quoted(QStringLiteral("021")), 21 },
        VersionCase { "one_with_huge_minor", quoted(QStringLiteral("1.99999999999999999999")), 1 },
        VersionCase { "one_with_dot_but_no_minor", quoted(QStringLiteral("1.")), 1 },
        VersionCase { "too_large", quoted(QStringLiteral("99999999999999999999")), std::nullopt },
        VersionCase { "beyond_32_bits", quoted(QStringLiteral("3000000000")), 3000000000 },
        VersionCase {
            "largest_64_bit", quoted(QStringLiteral("9223372036854775807")), 9223372036854775807 },
        VersionCase {
            "one_beyond_64_bits", quoted(QStringLiteral("9223372036854775808")), std::nullopt },
        VersionCase {
            "legacy_minor_beyond_32_bits", quoted(QStringLiteral("1.4294967296")), 4294967296 },
        // U+180E (Mongolian vowel separator) left the White_Space property in Unicode 6.3.
        VersionCase { "mongolian_vowel_separator_is_no_white_space",
            QStringLiteral("version\u180E\"21\""), std::nullopt },
        VersionCase { "next_line_is_white_space", QStringLiteral("version\u0085\"21\""), 21 },
        VersionCase {
            "ideographic_space_is_white_space", QStringLiteral("version\u3000\"21\""), 21 },
        // Non-ASCII digits match the pattern but do not convert.
        VersionCase { "arabic_indic_major", quoted(QStringLiteral("\u0661\u0667")), std::nullopt },
        VersionCase { "arabic_indic_minor", quoted(QStringLiteral("1.\u0668")), 1 }),
    [](const testing::TestParamInfo<VersionCase> &info) { return std::string(info.param.name); });

// Compares the hand-kept list of class members with Qt's tables over all of Unicode, so a
// character missing from the list shows up as well as one too many.
TEST(WhiteSpaceClass, holds_exactly_the_characters_of_the_White_Space_property)
{
    // The members are bare text and become a character class only between these brackets. A
    // mistake in them would make the expression invalid, which the next line reports before
    // anything is matched.
    const QRegularExpression space(u'[' + QString::fromUtf16(whiteSpaceClassMembers) + u']');
    ASSERT_TRUE(space.isValid()) << space.errorString().toStdString();
    // QChar::isSpace is Qt's own reading of the Unicode tables: separators plus the control
    // characters of White_Space.
    QString all;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // Leaves out the surrogates, which are halves of UTF-16 pairs and not characters of their
        // own.
        if (c < 0xD800 || c > 0xDFFF)
            all += QString::fromUcs4(&c, 1);
    }
    QList<char32_t> matched;
    // The class has no quantifier, so each match is one character, and neighbouring spaces are not
    // joined. toUcs4() gives its code point even where UTF-16 needs two units.
    for (auto it = space.globalMatch(all); it.hasNext();)
        matched.append(it.next().captured().toUcs4().value(0));
    QList<char32_t> expected;
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        // No surrogate is a space, so this loop needs no gap for them.
        if (QChar::isSpace(c))
            expected.append(c);
    }
    // Both lists rise by code point, so they can be compared as they are, without sorting.
    EXPECT_EQ(matched, expected);
    // Two fixed points that do not depend on the comparison: if the class and Qt's tables were
    // wrong in the same way, these would still fail. They match the table's cases for U+180E and
    // U+0085.
    EXPECT_FALSE(expected.contains(0x180E));
    EXPECT_TRUE(expected.contains(0x0085));
}

// Calls the function from eight threads with changing input, so that state shared between calls
// would show up as a wrong major.
TEST(JavaMajorVersionConcurrency, gives_the_same_answers_from_many_threads_at_once)
{
    std::vector<std::future<bool>> results;
    for (int t = 0; t < 8; ++t) {
        // launch::async gives each task a thread of its own. With the default policy, a task may
        // wait until get() and then run on the calling thread, one after the other.
        results.push_back(std::async(std::launch::async, [] {
            // The threads only gather a result; the expectations are checked on the main thread.
            bool allRight = true;
            // Starting at 2 keeps the expected major equal to i: 2.0.1 gives 2, while 1.0.1 would
            // give its minor, 0.
            for (int i = 2; i < 500; ++i) { // 1.0.1 would be the legacy numbering
                allRight = allRight && javaMajorVersion(quoted(QStringLiteral("1.8.0_392"))) == 8
                    && javaMajorVersion(quoted(QString::number(i) + QStringLiteral(".0.1"))) == i;
            }
            return allRight;
        }));
    }
    for (auto &result : results)
        EXPECT_TRUE(result.get());
}

JDKInfo jdk(const QString &version, const QString &path)
{
    // Vendor and architecture are the same throughout, so two JDKs differ by version and path. The
    // resolved folder is left unset, which means that such a JDK can be matched by its listed path
    // but not through a link.
    return JDKInfo { version, QStringLiteral("Eclipse Adoptium"), QStringLiteral("arm64"),
        QUrl::fromLocalFile(path) };
}

// A JDK whose home the probes resolved to its real folder.
JDKInfo resolvedJDK(const QString &version, const QString &path, const QString &realFolder)
{
    JDKInfo listed = jdk(version, path);
    // This is the side of the JDK that is compared with the real folder of JAVA_HOME.
    listed.resolvedPath = realFolder;
    return listed;
}

// What the probes saw: JAVA_HOME's text and the real folder it names.
ProbeBundle withJavaHome(
    QList<JDKInfo> jdks, const QString &javaHome, std::optional<QString> realFolder)
{
    // The values stand in the order of the struct: the java found on PATH, the JDKs, the folder
    // entries that could not be read, and JAVA_HOME's text.
    ProbeBundle bundle { std::nullopt, std::move(jdks), {}, javaHome };
    bundle.javaHomeResolvedPath = std::move(realFolder);
    return bundle;
}

// The number in a name is the JDK's usual major in the cases below. The a and b variants give two
// paths for one major, which the cases about equal majors need.
const QString home8 = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk8.jdk/Contents/Home");
const QString home11a
    = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk11a.jdk/Contents/Home");
const QString home11b
    = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk11b.jdk/Contents/Home");
const QString home17 = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk17.jdk/Contents/Home");
const QString home20 = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk20.jdk/Contents/Home");
const QString home21 = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk21.jdk/Contents/Home");
const QString home21b = QStringLiteral("/opt/jdks/temurin-21/Contents/Home");
const QString home25 = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk25.jdk/Contents/Home");
const QString sdkmanCurrent = QStringLiteral("/Users/tester/.sdkman/candidates/java/current");
const QString sdkman25 = QStringLiteral("/Users/tester/.sdkman/candidates/java/25.0.1-tem");

struct DiagnoseCase {
    const char *name;
    ProbeBundle bundle;
    // Holds the expected JDK along with the kind of diagnosis, so a case also checks which of
    // several JDKs is named.
    Diagnosis expected;
};

void PrintTo(const DiagnoseCase &c, std::ostream *os)
{
    *os << c.name;
}

class JavaProfileDiagnose : public testing::TestWithParam<DiagnoseCase> { };

TEST_P(JavaProfileDiagnose, reaches_the_expected_diagnosis)
{
    const Diagnosis actual = JavaProfile().diagnose(GetParam().bundle);
    // Compared with == inside EXPECT_TRUE so that a failure prints the title and summary of the
    // diagnosis that was reached.
    EXPECT_TRUE(actual == GetParam().expected)
        << GetParam().name << ": got " << actual.title().toStdString() << " / "
        << actual.summary().toStdString();
}

// Without JDKs the result is D1, or Unknown if the folder has entries that could not be read. With
// JDKs but none of 21 or above it is D3, naming the highest major. Otherwise it is D4 when
// JAVA_HOME names a modern JDK, and D2 with the highest modern one when it does not. With 17, 21
// and 25 installed and JAVA_HOME on 17, the result is D2 naming 25, because a legacy home counts
// as unset.
INSTANTIATE_TEST_SUITE_P(Table, JavaProfileDiagnose,
    testing::Values(DiagnoseCase { "empty_bundle_ignores_which_and_home",
                        ProbeBundle { QStringLiteral("/usr/bin/java"), {}, {}, home21 },
                        Diagnosis::D1_NoJDK {} },
        DiagnoseCase { "unreadable_folder_entries",
            ProbeBundle { std::nullopt, {}, { QStringLiteral("foo.jdk"), QStringLiteral("bar") },
                std::nullopt },
            Diagnosis::Unknown { QStringLiteral(
                "JavaVirtualMachines directory has entries (foo.jdk, bar) but "
                "/usr/libexec/java_home couldn't parse any JDKs — possible malformed "
                "install.") } },
        DiagnoseCase { "highest_legacy_is_named",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("1.8.0_392"), home8), jdk(QStringLiteral("17.0.9"), home17) },
                {}, std::nullopt },
            Diagnosis::D3_LegacyOnly { jdk(QStringLiteral("17.0.9"), home17) } },
        DiagnoseCase { "equal_legacy_majors_keep_the_first",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("11.0.2"), home11a), jdk(QStringLiteral("11.0.20"), home11b) },
                {}, std::nullopt },
            Diagnosis::D3_LegacyOnly { jdk(QStringLiteral("11.0.2"), home11a) } },
        DiagnoseCase { "unparsable_versions_name_the_first",
            ProbeBundle { std::nullopt,
                { jdk(QString(), home11a), jdk(QStringLiteral("abc"), home11b) }, {},
                std::nullopt },
            Diagnosis::D3_LegacyOnly { jdk(QString(), home11a) } },
        DiagnoseCase { "parsable_legacy_beats_unparsable",
            ProbeBundle { std::nullopt,
                { jdk(QString(), home11a), jdk(QStringLiteral("1.8.0_392"), home8) }, {},
                std::nullopt },
            Diagnosis::D3_LegacyOnly { jdk(QStringLiteral("1.8.0_392"), home8) } },
        DiagnoseCase { "twenty_is_legacy",
            ProbeBundle { std::nullopt, { jdk(QStringLiteral("20.0.2"), home20) }, {}, home20 },
            Diagnosis::D3_LegacyOnly { jdk(QStringLiteral("20.0.2"), home20) } },
        DiagnoseCase { "twenty_one_without_home",
            ProbeBundle {
                std::nullopt, { jdk(QStringLiteral("21.0.2"), home21) }, {}, std::nullopt },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), home21) } },
        DiagnoseCase { "home_on_a_legacy_jdk",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("17.0.9"), home17), jdk(QStringLiteral("21.0.2"), home21),
                    jdk(QStringLiteral("25"), home25) },
                {}, home17 },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("25"), home25) } },
        DiagnoseCase { "home_with_trailing_slash_names_the_jdk",
            ProbeBundle {
                std::nullopt, { jdk(QStringLiteral("21.0.2"), home21) }, {}, home21 + u'/' },
            Diagnosis::D4_ModernHomeSet { jdk(QStringLiteral("21.0.2"), home21) } },
        // A version manager's JAVA_HOME (SDKMAN's "current") whose real folder is a listed JDK's.
        DiagnoseCase { "home_through_a_link_names_the_jdk_it_reaches",
            withJavaHome({ resolvedJDK(QStringLiteral("21.0.2"), home21, home21),
                             resolvedJDK(QStringLiteral("25.0.1"), sdkman25, sdkman25) },
                sdkmanCurrent, sdkman25),
            Diagnosis::D4_ModernHomeSet {
                resolvedJDK(QStringLiteral("25.0.1"), sdkman25, sdkman25) } },
        DiagnoseCase { "home_through_a_link_to_a_listed_link_names_that_jdk",
            withJavaHome(
                { resolvedJDK(QStringLiteral("21.0.2"), QStringLiteral("/opt/jdk21"), home21) },
                QStringLiteral("/Users/tester/.jenv/versions/21.0.2"), home21),
            Diagnosis::D4_ModernHomeSet {
                resolvedJDK(QStringLiteral("21.0.2"), QStringLiteral("/opt/jdk21"), home21) } },
        DiagnoseCase { "home_through_a_link_to_a_bundle_folder_is_not_a_jdk",
            withJavaHome({ resolvedJDK(QStringLiteral("21.0.2"), home21, home21) },
                QStringLiteral("/Users/tester/jdk"),
                QStringLiteral("/Library/Java/JavaVirtualMachines/jdk21.jdk")),
            Diagnosis::D2_HomeUnset { resolvedJDK(QStringLiteral("21.0.2"), home21, home21) } },
        DiagnoseCase { "home_through_a_link_to_a_legacy_jdk_is_unset",
            withJavaHome({ resolvedJDK(QStringLiteral("17.0.9"), home17, home17),
                             resolvedJDK(QStringLiteral("21.0.2"), home21, home21) },
                sdkmanCurrent, home17),
            Diagnosis::D2_HomeUnset { resolvedJDK(QStringLiteral("21.0.2"), home21, home21) } },
        DiagnoseCase { "home_that_resolves_to_nothing_matches_no_jdk",
            withJavaHome({ resolvedJDK(QStringLiteral("21.0.2"), home21, home21) }, sdkmanCurrent,
                std::nullopt),
            Diagnosis::D2_HomeUnset { resolvedJDK(QStringLiteral("21.0.2"), home21, home21) } },
        DiagnoseCase { "unresolved_jdks_match_no_resolved_home",
            withJavaHome({ jdk(QStringLiteral("21.0.2"), home21) }, sdkmanCurrent, QString()),
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), home21) } },
        // The exact text comes first: a later JDK that only the link reaches is not named.
        DiagnoseCase { "exact_text_before_the_real_folder",
            withJavaHome({ resolvedJDK(QStringLiteral("25.0.1"), sdkman25, home21),
                             resolvedJDK(QStringLiteral("21.0.2"), home21, home21) },
                home21, home21),
            Diagnosis::D4_ModernHomeSet { resolvedJDK(QStringLiteral("21.0.2"), home21, home21) } },
        DiagnoseCase { "home_in_other_letter_case_does_not_match",
            ProbeBundle {
                std::nullopt, { jdk(QStringLiteral("21.0.2"), home21) }, {}, home21.toLower() },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), home21) } },
        DiagnoseCase { "empty_home_matches_nothing",
            ProbeBundle {
                std::nullopt, { jdk(QStringLiteral("21.0.2"), QString()) }, {}, QString() },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), QString()) } },
        DiagnoseCase { "home_names_the_older_modern_jdk",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("21.0.2"), home21), jdk(QStringLiteral("25"), home25) }, {},
                home21 },
            Diagnosis::D4_ModernHomeSet { jdk(QStringLiteral("21.0.2"), home21) } },
        DiagnoseCase { "equal_modern_majors_keep_the_first",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("21.0.2"), home21b), jdk(QStringLiteral("21.0.5"), home21) },
                {}, std::nullopt },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("21.0.2"), home21b) } },
        DiagnoseCase { "highest_modern_named_when_home_unset",
            ProbeBundle { std::nullopt,
                { jdk(QStringLiteral("21.0.2"), home21), jdk(QStringLiteral("25"), home25),
                    jdk(QStringLiteral("1.8.0_392"), home8) },
                {}, std::nullopt },
            Diagnosis::D2_HomeUnset { jdk(QStringLiteral("25"), home25) } }),
    [](const testing::TestParamInfo<DiagnoseCase> &info) { return std::string(info.param.name); });

// Slashes at the end are ignored on both sides, but the rest of the text must agree exactly.
// chopped(5) takes "/Home" off the path and leaves the Contents folder, which is not the JDK's
// home.
TEST(JavaProfile, compares_java_home_with_the_path_as_listed_and_without_trailing_slashes)
{
    const struct {
        const char *name;
        QString listed;
        QString javaHome;
        // True leads to D4 and false to D2. The listed JDK is modern in every case, so nothing but
        // the comparison of paths decides.
        bool matches;
    } cases[] = {
        { "both end in a slash", home21 + u'/', home21 + u'/', true },
        { "only the listed path ends in a slash", home21 + u'/', home21, true },
        { "only JAVA_HOME ends in a slash", home21, home21 + u'/', true },
        { "JAVA_HOME ends in several slashes", home21, home21 + QStringLiteral("///"), true },
        { "a slash inside is not a trailing one", home21,
            QString(home21).replace(u'/', QStringLiteral("//")), false },
        { "a parent folder is not the home", home21, home21.chopped(5), false },
        // A leading "//" is a local path, not a host: nothing of it may be lost or lower-cased.
        { "a path that starts with two slashes", QStringLiteral("//Volumes/JDKs/Home"),
            QStringLiteral("//Volumes/JDKs/Home"), true },
        { "two slashes against one", QStringLiteral("//Volumes/JDKs/Home"),
            QStringLiteral("/Volumes/JDKs/Home"), false },
    };
    for (const auto &c : cases) {
        // Uses localFileURL and not the jdk() helper, whose QUrl::fromLocalFile would read
        // "//Volumes" as the host of a network share.
        const JDKInfo listed { QStringLiteral("21.0.2"), QString(), QString(),
            localFileURL(c.listed) };
        const Diagnosis diagnosis
            = JavaProfile().diagnose(ProbeBundle { std::nullopt, { listed }, {}, c.javaHome });
        // Both outcomes name the same JDK, so a failure can only be about the match. The explicit
        // Diagnosis gives the two branches a common type.
        const Diagnosis expected = c.matches ? Diagnosis(Diagnosis::D4_ModernHomeSet { listed })
                                             : Diagnosis(Diagnosis::D2_HomeUnset { listed });
        EXPECT_TRUE(diagnosis == expected) << c.name;
    }
}

TEST(JavaProfile, a_major_beyond_32_bits_is_modern_and_named)
{
    // 4294967317 would read as 21 if it were cut to 32 bits.
    const JDKInfo huge = jdk(QStringLiteral("4294967317"), home25);
    // Listed first on purpose. If the huge major were cut to 21, the two would be equal, the first
    // would win, and jdk21 would be named instead.
    const JDKInfo jdk21 = jdk(QStringLiteral("21.0.2"), home21);
    EXPECT_EQ(huge.majorVersion(), 4294967317);
    EXPECT_TRUE(JavaProfile().diagnose(ProbeBundle { std::nullopt, { jdk21, huge }, {}, {} })
        == Diagnosis { Diagnosis::D2_HomeUnset { huge } });
    // Among legacy JDKs, a version that does not fit 64 bits has no major (key -1).
    const JDKInfo unreadable = jdk(QStringLiteral("99999999999999999999"), home8);
    // Listed second, and still named: its major 8 is above the -1 of the unreadable version. If
    // the two counted as equal, the first in the list would win.
    const JDKInfo jdk8 = jdk(QStringLiteral("1.8.0_392"), home21);
    EXPECT_TRUE(JavaProfile().diagnose(ProbeBundle { std::nullopt, { unreadable, jdk8 }, {}, {} })
        == Diagnosis { Diagnosis::D3_LegacyOnly { jdk8 } });
}

} // namespace
} // namespace qora
