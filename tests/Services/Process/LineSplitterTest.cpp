#include "QORAEngine/Services/Process/LineSplitter.h"

#include <gtest/gtest.h>

namespace qora::test {
namespace {

// Every line end, characters of two, three and four bytes, an invalid byte, an empty line and a
// last line without a line end.
const QByteArray sample = "caf\xc3\xa9\r\n"
                          "\xe2\x82\xac 1\r"
                          "2\xc2\x85"
                          "3\xe2\x80\xa8"
                          "4\xe2\x80\xa9"
                          "\n\n"
                          "\xf0\x9f\x98\x80 bad \xff byte\n"
                          "tail \xc3";
// The empty lines after U+2029 leave no entry. The invalid byte and the lone lead byte at the end
// become one replacement character each.
const QStringList expected { QStringLiteral("café"), QStringLiteral("€ 1"), QStringLiteral("2"),
    QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("😀 bad \uFFFD byte"),
    QStringLiteral("tail \uFFFD") };

QStringList splitInChunks(const QList<QByteArray> &chunks)
{
    // A new splitter for each call, since it carries unfinished characters and lines from one
    // feed() to the next.
    LineSplitter splitter;
    QStringList lines;
    for (const QByteArray &chunk : chunks)
        lines += splitter.feed(chunk);
    // finish() gives up the last line, which has no line end to release it.
    return lines + splitter.finish();
}

TEST(LineSplitter, gives_the_same_lines_wherever_the_reads_split_the_bytes)
{
    EXPECT_EQ(splitInChunks({ sample }), expected);
    // Runs from 1 to size - 1, so both parts always hold at least one byte.
    for (qsizetype cut = 1; cut < sample.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(splitInChunks({ sample.left(cut), sample.mid(cut) }), expected);
    }
    // One byte per read separates the CR from its LF and breaks up every multi-byte character.
    QList<QByteArray> bytes;
    for (char byte : sample)
        bytes.append(QByteArray(1, byte));
    EXPECT_EQ(splitInChunks(bytes), expected);
}

// Every way of cutting `bytes` into two reads, and one read per byte.
void expectLinesWhereverCut(const QByteArray &bytes, const QStringList &lines)
{
    EXPECT_EQ(splitInChunks({ bytes }), lines);
    for (qsizetype cut = 1; cut < bytes.size(); ++cut)
        EXPECT_EQ(splitInChunks({ bytes.left(cut), bytes.mid(cut) }), lines) << "cut at " << cut;
    QList<QByteArray> single;
    for (char byte : bytes)
        single.append(QByteArray(1, byte));
    EXPECT_EQ(splitInChunks(single), lines);
}

// A sequence that turns out to be broken gives one replacement character for each of its bytes,
// and the byte that broke it is looked at afresh. For E2 82 LF X that means two replacements, a
// line end, then X.
TEST(LineSplitter, an_invalid_or_cut_short_sequence_never_swallows_a_line_end)
{
    const QChar bad = QChar::ReplacementCharacter;
    const struct {
        const char *name;
        QByteArray bytes;
        QStringList lines;
    } cases[] = {
        { "a lead byte before LF", "\xcd\nB", { QString(bad), "B" } },
        { "a lead byte before CR LF", "A\xc2\r\nB", { "A" + QString(bad), "B" } },
        { "a lead byte before CR", "A\xc2\rB", { "A" + QString(bad), "B" } },
        { "two of three bytes before LF", "\xe2\x82\nX", { QString(2, bad), "X" } },
        { "three of four bytes before LF", "\xf0\x9f\x98\nZ\n", { QString(3, bad), "Z" } },
        { "a lead byte before a NEL",
            "A\xe2\xc2\x85"
            "B",
            { "A" + QString(bad), "B" } },
        { "a cut-short line separator", "A\xe2\x80\nB", { "A" + QString(2, bad), "B" } },
        { "an encoded surrogate", "\xed\xa0\x80\n\xed\xa0\x80",
            { QString(3, bad), QString(3, bad) } },
        { "an overlong slash", "\xc0\xaf/\n", { QString(2, bad) + "/" } },
        { "a continuation byte alone", "\x80\n\x80", { QString(bad), QString(bad) } },
        { "a lead byte at the very end", "line\n\xf0", { "line", QString(bad) } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectLinesWhereverCut(c.bytes, c.lines);
    }
}

TEST(LineSplitter, reads_of_generated_output_give_the_lines_of_the_whole)
{
    // Bytes that start, continue, end or break characters and lines, in random order and cut at
    // random places: the lines must not depend on where the reads end.
    const char alphabet[] = { '\n', '\r', 'a', '\xc2', '\x85', '\xcd', '\xe2', '\x80', '\xa8',
        '\xa9', '\xf0', '\x9f', '\xff', '\xed', '\xa0' };
    // A fixed start value makes each run test the same inputs, so a failure can be repeated.
    quint32 seed = 20240229;
    // Gives a number from 0 to bound - 1. Unsigned overflow wraps by definition, and the shift
    // drops the low bits, which vary least in a generator of this kind.
    auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    for (int round = 0; round < 2000; ++round) {
        QByteArray bytes;
        // From 0 to 23 bytes, so empty input occurs as well.
        const quint32 size = next(24);
        for (quint32 i = 0; i < size; ++i)
            bytes.append(alphabet[next(sizeof(alphabet))]);
        QList<QByteArray> chunks;
        for (qsizetype at = 0; at < bytes.size();) {
            // Between 1 and 4 bytes; the added 1 keeps the loop moving forward. At the end of the
            // data mid() returns just what is left.
            const qsizetype length = 1 + next(4);
            chunks.append(bytes.mid(at, length));
            at += length;
        }
        // The result of a single read serves as the reference. The hex dump shows the failing
        // bytes, which are mostly unprintable.
        ASSERT_EQ(splitInChunks(chunks), splitInChunks({ bytes })) << bytes.toHex().toStdString();
        for (const QString &line : splitInChunks({ bytes }))
            ASSERT_FALSE(line.contains(u'\n') || line.contains(u'\r') || line.isEmpty());
    }
}

TEST(LineSplitter, drops_the_terminals_colour_codes_from_every_line)
{
    // A line of only codes (a colour reset after the last word) is no line at all.
    expectLinesWhereverCut("\x1b[1;31mStop! java 25-tem is not available.\x1b[0m\r\n"
                           "\x1b[0m\n"
                           "\x1b[01;32m21.0.2 added\x1b[00;00m",
        { QStringLiteral("Stop! java 25-tem is not available."), QStringLiteral("21.0.2 added") });
}

TEST(LineSplitter, delivers_nothing_for_output_made_only_of_line_ends)
{
    // The first read ends in CR and the second starts with LF, so the pair is split and still must
    // not produce a line.
    EXPECT_EQ(splitInChunks({ "\n\r\n\r", "\n\xc2\x85" }), QStringList());
    // With no reads at all, finish() is called on a splitter that was never fed.
    EXPECT_EQ(splitInChunks({}), QStringList());
}

} // namespace
} // namespace qora::test
