#include "QORAEngine/Services/Process/TerminalEscapes.h"

#include <gtest/gtest.h>

namespace qora::test {
namespace {

QByteArray cleaned(const QByteArray &line)
{
    QByteArray storage;
    return withoutTerminalEscapes(line, storage).toByteArray();
}

TEST(TerminalEscapes, drops_colour_cursor_and_title_sequences_and_keeps_every_other_byte)
{
    const struct {
        const char *name;
        QByteArray line;
        QByteArray text;
    } cases[] = {
        // What the version managers print: SDKMAN's bold red and green, jEnv's 01;32 and 00;00.
        { "sdkman red", "\x1b[1;31mStop! java 25-tem is not available. Possible causes:\x1b[0m",
            "Stop! java 25-tem is not available. Possible causes:" },
        { "jenv green", "\x1b[01;32m21.0.2 added\x1b[00;00m", "21.0.2 added" },
        { "256 and true colours", "\x1b[38;5;208mwarm\x1b[48;2;10;20;30m bg\x1b[m", "warm bg" },
        { "erase line and move the cursor", "\x1b[2K\x1b[1G\x1b[3Aprogress 50%", "progress 50%" },
        { "private mode: hide the cursor", "\x1b[?25lworking\x1b[?25h", "working" },
        { "a window title ended by BEL", "\x1b]0;mise\x07installed", "installed" },
        { "a hyperlink ended by ST",
            "see \x1b]8;;https://example.com/a\x1b\\the page\x1b]8;;\x1b\\", "see the page" },
        { "a device control string", "\x1bPq#0;2;0;0;0\x1b\\after", "after" },
        { "charset, save and restore",
            "\x1b(Bplain\x1b"
            "7 x\x1b"
            "8",
            "plain x" },
        { "keypad mode", "\x1b=\x1b>done", "done" },
        { "a sequence cut short by the line's end", "text\x1b[1;3", "text" },
        { "a lone ESC at the end", "text\x1b", "text" },
        { "a title that never ends", "before\x1b]0;no terminator", "before" },
        // A byte that cannot belong to a CSI ends it and stays: here the first byte of an é.
        { "a CSI broken by a character", "\x1b[1;\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9" },
        { "characters around colours", "caf\xc3\xa9 \x1b[32m\xe2\x9c\x93\x1b[0m ok",
            "caf\xc3\xa9 \xe2\x9c\x93 ok" },
        { "only codes", "\x1b[0m\x1b[K", "" },
        { "backslash and brackets without ESC stay", "a [1m b \\ c ]0;", "a [1m b \\ c ]0;" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(cleaned(c.line), c.text) << c.name;
}

TEST(TerminalEscapes, a_line_without_escape_is_handed_back_as_it_is)
{
    const QByteArray line = "Downloading: java 25.0.1-tem";
    QByteArray storage;
    const QByteArrayView result = withoutTerminalEscapes(line, storage);
    EXPECT_EQ(result.data(), line.data());
    EXPECT_EQ(result.size(), line.size());
    EXPECT_TRUE(storage.isEmpty());
    EXPECT_TRUE(withoutTerminalEscapes(QByteArrayView(), storage).isEmpty());
}

} // namespace
} // namespace qora::test
