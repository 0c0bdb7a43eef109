/*
 * Writes outside values into formatted text in two ways. formattedLiteral() escapes character by
 * character in one pass, while formattedCode() cuts the value at line ends and gives each piece to
 * appendCodeLine(), which measures it before writing a fence.
 */
#include "QORAEngine/Model/FormattedTextLiteral.h"

#include <algorithm>

namespace qora {

namespace {

bool isMarkup(QChar c)
{
    return c == u'\\' || c == u'`' || c == u'*' || c == u'[' || c == u']';
}

bool isLineEnd(QChar c)
{
    return c == u'\n' || c == u'\r';
}

void appendCodeLine(QString &text, QStringView line)
{
    // A fence pair around nothing would merge into one longer run of backquotes.
    if (line.isEmpty())
        return;
    qsizetype longestRun = 0;
    for (qsizetype i = 0; i < line.size();) {
        qsizetype end = i;
        while (end < line.size() && line[end] == u'`')
            ++end;
        longestRun = std::max(longestRun, end - i);
        i = end > i ? end : i + 1;
    }
    const bool allSpaces = std::all_of(line.begin(), line.end(), [](QChar c) { return c == u' '; });
    const bool padded = line.front() == u'`' || line.back() == u'`'
        || (line.size() >= 2 && line.front() == u' ' && line.back() == u' ' && !allSpaces);
    // For a`b the longest run is 1, so the fence is two backquotes: ``a`b``.
    const QString fence(longestRun + 1, u'`');
    text += fence;
    if (padded)
        text += u' ';
    text += line;
    if (padded)
        text += u' ';
    text += fence;
}

} // namespace

QString formattedLiteral(QStringView value)
{
    QString text;
    text.reserve(value.size());
    for (const QChar c : value) {
        if (isMarkup(c))
            text += u'\\';
        text += c;
    }
    return text;
}

QString formattedCode(QStringView value)
{
    QString text;
    text.reserve(value.size() + 2);
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (!isLineEnd(value[i]))
            continue;
        // With \r\n the piece between the two characters is empty and writes nothing, so the pair
        // stays intact.
        appendCodeLine(text, value.sliced(lineStart, i - lineStart));
        text += value[i];
        lineStart = i + 1;
    }
    appendCodeLine(text, value.sliced(lineStart));
    return text;
}

} // namespace qora
