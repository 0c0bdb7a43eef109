/*
 * Checks the two quoting helpers, for shell words and for AppleScript string literals, in two
 * ways: against expected text written out by hand, and by reading the quoted form back. The
 * AppleScript literals are read back by the decoder from the test support code, the shell words by
 * bash and zsh themselves. Both round trips draw on the shared list of hostile values.
 */
#include "QORAEngine/Services/Quoting.h"

#include "QORAEngine/Services/Process/LiveProcessRunner.h"

#include "tests/Services/Writers/WritersTestSupport.h"
#include "tests/Support/AppleScriptLiteral.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qora;
using qora::test::decodeAppleScriptLiteral;

namespace {

TEST(QuotingTest, shell_word_wraps_in_single_quotes_and_splices_each_quote)
{
    // Inside single quotes a shell takes everything literally, so only the quote itself needs
    // care: close, add an escaped quote, reopen. For it's that gives 'it'\''s', and a lone quote
    // becomes an escaped quote between two empty quoted pieces.
    const std::pair<QString, QString> cases[] = {
        { "", "''" },
        { "temurin-21", "'temurin-21'" },
        { "it's", "'it'\\''s'" },
        { "'", "''\\'''" },
        { "$(x) `y` \\ \"", "'$(x) `y` \\ \"'" },
        // More quotes than one batch of QString::replace, between and around other text.
        { QStringLiteral("a'").repeated(3000) + u'b',
            u'\'' + QStringLiteral("a'\\''").repeated(3000) + QStringLiteral("b'") },
    };
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(shellSingleQuoted(value), expected);
}

TEST(QuotingTest, applescript_literal_doubles_backslashes_before_escaping_quotes)
{
    EXPECT_EQ(appleScriptStringLiteral(""), QStringLiteral("\"\""));
    EXPECT_EQ(appleScriptStringLiteral("a\\b\"c"), QStringLiteral("\"a\\\\b\\\"c\""));
    // The value is a backslash and then a quote. Doubling the backslash first and escaping the
    // quote second gives \\\" inside the literal; in the other order the backslash added for the
    // quote would be doubled as well, and the literal would end too early.
    EXPECT_EQ(appleScriptStringLiteral("\\\""), QStringLiteral("\"\\\\\\\"\""));
    EXPECT_EQ(appleScriptStringLiteral(QStringLiteral("\\x\"").repeated(3000)),
        u'"' + QStringLiteral("\\\\x\\\"").repeated(3000) + u'"');
}

TEST(QuotingTest, applescript_literal_reads_back_as_the_value)
{
    auto values = qora::test::hostileValues();
    values.append({ "AppleScript escapes spelt out", QStringLiteral("\\n \\t \\r \\\" \\\\\"") });
    values.append({ "trailing backslash", QStringLiteral("C:\\") });
    for (const auto &[name, value] : values) {
        const QString literal = appleScriptStringLiteral(value);
        EXPECT_EQ(decodeAppleScriptLiteral(literal), std::optional<QString>(value))
            << name << ": " << literal.toStdString();
    }
}

// The real shells, in the modes the system's scripts meet: plain, interactive (history expansion
// and the user's options), and zsh with RC_QUOTES, where '' inside quotes means a quote.
TEST(QuotingTest, shells_read_the_quoted_word_back_byte_for_byte)
{
    struct Shell {
        const char *name;
        QString program;
        QStringList flags;
    };
    const Shell shells[] = {
        { "bash", "/bin/bash", { "--norc", "--noprofile", "-c" } },
        { "interactive bash", "/bin/bash", { "--norc", "-i", "-c" } },
        { "zsh", "/bin/zsh", { "-f", "-c" } },
        { "interactive zsh", "/bin/zsh", { "-f", "-i", "-c" } },
        { "zsh with RC_QUOTES", "/bin/zsh", { "-f", "-o", "rcquotes", "-c" } },
    };
    for (const Shell &shell : shells) {
        for (const auto &[name, value] : qora::test::hostileValues()) {
            SCOPED_TRACE(std::string(shell.name) + ", " + name);
            // The bar marks where the value ends, so a lost trailing line feed shows up. It also
            // reveals a split word, because printf repeats its format and would print a bar after
            // each part.
            const ProcessResult result = LiveProcessRunner().run(shell.program,
                shell.flags + QStringList { "printf '%s|' " + shellSingleQuoted(value) });
            EXPECT_EQ(result.exitCode, 0) << result.standardError.toStdString();
            // The output is valid UTF-8 whenever it is right, so its text compares byte for byte.
            EXPECT_EQ(result.standardOutput.toUtf8(), value.toUtf8() + '|');
        }
    }
}

} // namespace
