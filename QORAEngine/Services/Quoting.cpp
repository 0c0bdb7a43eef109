#include "QORAEngine/Services/Quoting.h"

#include <QStringView>

#include <algorithm>

namespace qora {

namespace {

using Replacement = QStringView (*)(QChar);

// `value` between two `quote`s with each character of `special` replaced, built in one pass:
// QString::replace moves the rest of the text again for every batch of matches, which made
// quoting quadratic in the number of quotes.
QString quoted(const QString &value, QChar quote, QStringView special, Replacement replacement)
{
    qsizetype size = value.size() + 2;
    for (QChar c : value)
        if (special.contains(c))
            size += replacement(c).size() - 1;
    QString result(size, Qt::Uninitialized);
    QChar *out = result.data();
    *out++ = quote;
    for (QChar c : value) {
        if (!special.contains(c)) {
            *out++ = c;
            continue;
        }
        const QStringView replaced = replacement(c);
        out = std::copy(replaced.begin(), replaced.end(), out);
    }
    *out = quote;
    return result;
}

} // namespace

QString shellSingleQuoted(const QString &value)
{
    return quoted(value, u'\'', u"'", [](QChar) { return QStringView(u"'\\''"); });
}

QString appleScriptStringLiteral(const QString &value)
{
    // Doubling every backslash and then escaping every quote is, in one pass, a map of each.
    return quoted(value, u'"', u"\\\"",
        [](QChar c) { return c == u'\\' ? QStringView(u"\\\\") : QStringView(u"\\\""); });
}

} // namespace qora
