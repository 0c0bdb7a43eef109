/*
 * Turns AppleScript string literals back into their values. One function reads a literal inside a
 * longer text and moves the caller's position along; the other starts it at 0 and accepts the
 * result only if the position ends up at the end of the text.
 */
#include "tests/Support/AppleScriptLiteral.h"

namespace qora::test {

std::optional<QString> readAppleScriptLiteral(const QString &text, qsizetype &pos)
{
    if (pos >= text.size() || text[pos] != u'"')
        return std::nullopt;
    QString decoded;
    // A pass consumes one character, or two for an escape, so an escaped quote never ends the
    // literal and pos is already past the closing quote on return.
    for (++pos; pos < text.size();) {
        const QChar c = text[pos++];
        if (c == u'"')
            return decoded;
        if (c != u'\\') {
            decoded += c;
            continue;
        }
        if (pos >= text.size())
            return std::nullopt;
        switch (text[pos++].unicode()) {
        case '"':
            decoded += u'"';
            break;
        case '\\':
            decoded += u'\\';
            break;
        case 'n':
            decoded += u'\n';
            break;
        case 't':
            decoded += u'\t';
            break;
        case 'r':
            decoded += u'\r';
            break;
        default:
            return std::nullopt;
        }
    }
    // The text ended without a closing quote. pos has moved to the end by now and is not put back.
    return std::nullopt;
}

std::optional<QString> decodeAppleScriptLiteral(const QString &literal)
{
    qsizetype pos = 0;
    const auto decoded = readAppleScriptLiteral(literal, pos);
    // For "a" & "b" the first literal ends at position 3 of 9, so the text is refused.
    if (!decoded || pos != literal.size())
        return std::nullopt;
    return decoded;
}

} // namespace qora::test
