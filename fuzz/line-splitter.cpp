// Child output cut into lines as the reads deliver it: the first byte chooses the sizes of the
// reads, the rest is the output.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Process/LineSplitter.h"

using namespace qora;

namespace {

QStringList linesInReads(const QByteArray &output, quint8 pattern)
{
    LineSplitter splitter;
    QStringList lines;
    qsizetype at = 0;
    for (int read = 0; at < output.size(); ++read) {
        // The leading 1 makes every read advance, so the loop ends even for pattern 0, which
        // delivers single bytes. With pattern 5 the first four reads are 6, 5, 4 and 1 bytes long,
        // and none exceeds 1 + 7 * 3 = 22. The last one is cut to what is left.
        const qsizetype length = 1 + ((pattern >> (read % 8)) & 0x7) * (read % 3 + 1);
        lines += splitter.feed(
            QByteArrayView(output).sliced(at, std::min(length, output.size() - at)));
        at += length;
    }
    return lines + splitter.finish();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray output = fuzz::bytes(data + 1, size - 1);
    LineSplitter whole;
    const QStringList expected = whole.feed(output) + whole.finish();
    for (const QString &line : expected) {
        fuzz::require(!line.isEmpty(), "empty lines are dropped");
        fuzz::require(!line.contains(u'\n') && !line.contains(u'\r') && !line.contains(QChar(0x85))
                && !line.contains(QChar(0x2028)) && !line.contains(QChar(0x2029)),
            "a line holds no line end");
        fuzz::require(!line.contains(QChar(0x1b)), "a line holds no terminal escape");
    }
    // Small reads split CR LF pairs, multi-byte characters and escape sequences between two feeds,
    // so this comparison covers the state the splitter carries over, which the single feed above
    // hardly touches.
    fuzz::require(linesInReads(output, data[0]) == expected,
        "the lines do not depend on where the reads end");
    return 0;
}
