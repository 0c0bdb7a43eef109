/*
 * Pins down how a value is written into formatted text in two ways: as escaped literal text and as
 * a code span. One parameterized test feeds each table row to both functions and compares the
 * results character for character. The rows share no state, so a new rule needs only a new row.
 */
#include "QORAEngine/Model/FormattedTextLiteral.h"

#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

// gtest builds the test's name from `name`, so it must be unique in the table and hold only
// letters, digits and underscores.
struct LiteralCase {
    const char *name;
    QString value;
    QString literal; // formattedLiteral(value)
    QString code; // formattedCode(value)
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LiteralCase.
void PrintTo(const LiteralCase &c, std::ostream *os)
{
    *os << c.name;
}

class FormattedTextLiteral : public testing::TestWithParam<LiteralCase> { };

TEST_P(FormattedTextLiteral, writes_the_value_as_literal_text_and_as_code)
{
    EXPECT_EQ(formattedLiteral(GetParam().value), GetParam().literal);
    EXPECT_EQ(formattedCode(GetParam().value), GetParam().code);
}

// Literal text gets a backslash before each backslash, backquote, asterisk and square bracket. The
// code fence is one backquote longer than the longest run inside: "/a`b```c" has runs of 1 and 3,
// so its fence has 4. A space is added at both ends when the value starts or ends with a
// backquote. In "lines" each line gets a span of its own, the line breaks stay outside, and an
// empty line gets no span.
INSTANTIATE_TEST_SUITE_P(Table, FormattedTextLiteral,
    testing::Values(
        // Plain values come out as they always did.
        LiteralCase { "plain_path", QStringLiteral("/Library/Java/JDK 21_x (arm64) ~/.zshrc"),
            QStringLiteral("/Library/Java/JDK 21_x (arm64) ~/.zshrc"),
            QStringLiteral("`/Library/Java/JDK 21_x (arm64) ~/.zshrc`") },
        LiteralCase { "html_and_underscores_are_no_markup_here", QStringLiteral("<b>&amp;_a_\"q\""),
            QStringLiteral("<b>&amp;_a_\"q\""), QStringLiteral("`<b>&amp;_a_\"q\"`") },
        LiteralCase { "a_link", QStringLiteral("[x](https://evil.example)"),
            QStringLiteral("\\[x\\](https://evil.example)"),
            QStringLiteral("`[x](https://evil.example)`") },
        LiteralCase { "emphasis", QStringLiteral("*bold* **strong**"),
            QStringLiteral("\\*bold\\* \\*\\*strong\\*\\*"),
            QStringLiteral("`*bold* **strong**`") },
        LiteralCase { "backslashes", QStringLiteral("C:\\jdk\\ \\`"),
            QStringLiteral("C:\\\\jdk\\\\ \\\\\\`"), QStringLiteral("`` C:\\jdk\\ \\` ``") },
        LiteralCase { "a_backquote_inside", QStringLiteral("/Users/a`b/jdk"),
            QStringLiteral("/Users/a\\`b/jdk"), QStringLiteral("``/Users/a`b/jdk``") },
        LiteralCase { "two_backquote_runs", QStringLiteral("/a`b```c"),
            QStringLiteral("/a\\`b\\`\\`\\`c"), QStringLiteral("````/a`b```c````") },
        LiteralCase { "starting_with_a_backquote", QStringLiteral("`start"),
            QStringLiteral("\\`start"), QStringLiteral("`` `start ``") },
        LiteralCase { "ending_with_a_backquote", QStringLiteral("end``"),
            QStringLiteral("end\\`\\`"), QStringLiteral("``` end`` ```") },
        LiteralCase { "only_backquotes", QStringLiteral("`"), QStringLiteral("\\`"),
            QStringLiteral("`` ` ``") },
        // The renderer takes one space from each end of such a span: the padding gives it one.
        LiteralCase { "spaces_at_both_ends", QStringLiteral(" a "), QStringLiteral(" a "),
            QStringLiteral("`  a  `") },
        LiteralCase { "a_space_at_one_end", QStringLiteral(" a"), QStringLiteral(" a"),
            QStringLiteral("` a`") },
        LiteralCase {
            "only_spaces", QStringLiteral("  "), QStringLiteral("  "), QStringLiteral("`  `") },
        LiteralCase { "lines", QStringLiteral("a\nb`\r\n\nc"), QStringLiteral("a\nb\\`\r\n\nc"),
            QStringLiteral("`a`\n`` b` ``\r\n\n`c`") },
        LiteralCase { "empty", QString(), QString(), QString() }),
    [](const testing::TestParamInfo<LiteralCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace qora
