#include "QORAEngine/Services/Process/LineSplitter.h"

namespace qora {

namespace {

bool isLineEndByte(char byte)
{
    return byte == '\n' || byte == '\r';
}

// The line ends that only exist as decoded characters.
bool isUnicodeLineEnd(QChar c)
{
    return c == QChar(0x0085) || c == QChar(0x2028) || c == QChar(0x2029);
}

} // namespace

QStringList LineSplitter::feed(QByteArrayView chunk)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size(); ++i) {
        if (!isLineEndByte(chunk[i]))
            continue;
        if (m_pending.isEmpty()) {
            appendLines(chunk.sliced(start, i - start), lines);
        } else {
            m_pending.append(chunk.sliced(start, i - start));
            appendLines(m_pending, lines);
            m_pending.clear();
        }
        start = i + 1;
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

// A CR LF pair gives an empty piece between its two bytes, which is dropped like any other.
void LineSplitter::appendLines(QByteArrayView piece, QStringList &lines) const
{
    if (piece.isEmpty())
        return;
    const QString text = QString::fromUtf8(piece);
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
