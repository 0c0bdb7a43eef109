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
const QStringList expected { QStringLiteral("café"), QStringLiteral("€ 1"), QStringLiteral("2"),
    QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("😀 bad \uFFFD byte"),
    QStringLiteral("tail \uFFFD") };

QStringList splitInChunks(const QList<QByteArray> &chunks)
{
    LineSplitter splitter;
    QStringList lines;
    for (const QByteArray &chunk : chunks)
        lines += splitter.feed(chunk);
    return lines + splitter.finish();
}

TEST(LineSplitter, gives_the_same_lines_wherever_the_reads_split_the_bytes)
{
    EXPECT_EQ(splitInChunks({ sample }), expected);
    for (qsizetype cut = 1; cut < sample.size(); ++cut) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(splitInChunks({ sample.left(cut), sample.mid(cut) }), expected);
    }
    QList<QByteArray> bytes;
    for (char byte : sample)
        bytes.append(QByteArray(1, byte));
    EXPECT_EQ(splitInChunks(bytes), expected);
}

TEST(LineSplitter, delivers_nothing_for_output_made_only_of_line_ends)
{
    EXPECT_EQ(splitInChunks({ "\n\r\n\r", "\n\xc2\x85" }), QStringList());
    EXPECT_EQ(splitInChunks({}), QStringList());
}

} // namespace
} // namespace qora::test
