#pragma once

#include "tests/Support/QtPrinters.h"

#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeProcessRunner.h"
#include "tests/Support/StreamTestSupport.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace qora::test {

struct HostileValue {
    const char *name;
    QString value;
};

/// Values that break a script when spliced in unquoted. The commands they would smuggle in call
/// the recording stand-ins, so an injection shows up as an extra recorded call.
inline QList<HostileValue> hostileValues()
{
    return {
        { "blank", QString() },
        { "blanks and tab", QStringLiteral("two  words\tand a tab") },
        { "single quote", QStringLiteral("it's") },
        { "only single quotes", QStringLiteral("''") },
        { "double quotes", QStringLiteral("say \"hi\"") },
        { "dollar", QStringLiteral("$HOME $0 ${PATH} $") },
        { "backtick", QStringLiteral("`jenv pwned`") },
        { "backslashes", QStringLiteral("back\\slash \\' \\n\\") },
        { "command substitution", QStringLiteral("$(mise pwned)") },
        { "semicolon", QStringLiteral("x; jenv pwned") },
        { "quote break-out", QStringLiteral("'; jenv pwned; echo '") },
        { "newlines", QStringLiteral("line1\njenv pwned\n") },
        { "non-ASCII", QStringLiteral("Jävá ☕ 日本語 \u00a0") },
        { "history, globs, tilde, comment", QStringLiteral("!! !$ * ? [a] ~ #x") },
        { "operators", QStringLiteral("a && jenv pwned | cat > out &") },
        { "percent escapes", QStringLiteral("100%25 %41") },
    };
}

/// Checks that `process` saw one call only: the user's interactive login zsh, streamed with the
/// application's own environment, running `script`.
inline void expectOneLoginZshScript(const FakeProcessRunner &process, const QString &script)
{
    const QList<ProcessCall> calls = process.calls();
    ASSERT_EQ(calls.size(), 1);
    EXPECT_TRUE(calls.first().streamed);
    EXPECT_EQ(calls.first().executable, QStringLiteral("/bin/zsh"));
    EXPECT_FALSE(calls.first().environment.has_value());
    EXPECT_EQ(calls.first().arguments, (QStringList { QStringLiteral("-ilc"), script }));
}

} // namespace qora::test
