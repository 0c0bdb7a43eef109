#include "QORAEngine/Services/Process/LineSplitter.h"

#include "QORAEngine/Services/Process/TerminalEscapes.h"

#include <algorithm>
#include <cstring>

namespace qora {

namespace {

// The line ends that only exist as decoded characters.
bool isUnicodeLineEnd(QChar c)
{
    return c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QStringList LineSplitter::feed(QByteArrayView chunk)
{
    QStringList lines;
    const char *const data = chunk.data();
    const qsizetype size = chunk.size();
    // memchr finds the next LF and the next CR far faster than a loop over every byte; the CR is
    // looked for again only once the cut has passed it.
    auto nextOf = [&](char byte, qsizetype from) -> qsizetype {
        if (from >= size)
            return size; // an empty chunk may have no data at all
        const void *found = std::memchr(data + from, byte, std::size_t(size - from));
        return found ? static_cast<const char *>(found) - data : size;
    };
    qsizetype start = 0;
    qsizetype nextLF = nextOf('\n', 0);
    qsizetype nextCR = nextOf('\r', 0);
    while (start < size) {
        const qsizetype end = std::min(nextLF, nextCR);
        if (end >= size)
            break;
        if (m_pending.isEmpty()) {
            appendLines(chunk.sliced(start, end - start), lines);
        } else {
            m_pending.append(chunk.sliced(start, end - start));
            appendLines(m_pending, lines);
            m_pending.clear();
        }
        start = end + 1;
        if (nextLF < start)
            nextLF = nextOf('\n', start);
        if (nextCR < start)
            nextCR = nextOf('\r', start);
    }
    m_pending.append(chunk.sliced(start));
    return lines;
}

QStringList LineSplitter::finish()
{
    QStringList lines;
    appendLines(m_pending, lines);
    m_pending.clear();
    return lines;
}

// A CR LF pair gives an empty piece between its two bytes, which is dropped like any other, and so
// is a piece that held only colour codes.
void LineSplitter::appendLines(QByteArrayView piece, QStringList &lines) const
{
    QByteArray cleaned;
    piece = withoutTerminalEscapes(piece, cleaned);
    if (piece.isEmpty())
        return;
    QString text = QString::fromUtf8(piece);
    // NEL, U+2028 and U+2029 begin with the byte 0xC2 or 0xE2 in UTF-8: a piece without either
    // byte is one line, and most are.
    if (!piece.contains(char(0xC2)) && !piece.contains(char(0xE2))) {
        lines.append(std::move(text));
        return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isUnicodeLineEnd(text[i]))
            continue;
        if (i > start)
            lines.append(text.sliced(start, i - start));
        start = i + 1;
    }
}

} // namespace qora
