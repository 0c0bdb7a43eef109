#include "QORAEngine/Services/Process/LineSplitter.h"

namespace qora {

namespace {

bool isLineEnd(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case 0x0085: // NEL
    case 0x2028: // LINE SEPARATOR
    case 0x2029: // PARAGRAPH SEPARATOR
        return true;
    default:
        return false;
    }
}

} // namespace

QStringList LineSplitter::feed(QByteArrayView chunk)
{
    return split(m_decoder.decode(chunk));
}

QStringList LineSplitter::finish()
{
    // A byte that cannot continue a character makes the decoder give up one cut short by the end
    // of the stream (as U+FFFD); the decoder may take that byte as part of the bad sequence.
    QStringList lines = split(m_decoder.decode(QByteArrayView("\n")));
    if (!m_pending.isEmpty())
        lines.append(m_pending);
    m_pending.clear();
    m_decoder.resetState();
    return lines;
}

// A CR LF pair read in two chunks yields an empty line between them, which is dropped like any
// other.
QStringList LineSplitter::split(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isLineEnd(text.at(i)))
            continue;
        m_pending.append(QStringView(text).sliced(start, i - start));
        if (!m_pending.isEmpty())
            lines.append(m_pending);
        m_pending.clear();
        start = i + 1;
    }
    m_pending.append(QStringView(text).sliced(start));
    return lines;
}

} // namespace qora
