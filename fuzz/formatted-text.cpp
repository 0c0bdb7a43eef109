// The formatted-text renderer: whatever the text, the markup it makes is well formed, holds only
// the tags it may hold, links only to web addresses and escapes every character of the text. The
// same text written as an outside value shows exactly as it is: as text, and as one code span.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Model/FormattedTextLiteral.h"
#include "QORAEngine/Views/Common/FormattedText.h"

#include <QList>
#include <QStringView>

using namespace qora;

namespace {

const QString prefix = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
const QString suffix = QStringLiteral("</span>");

// The view may point into a temporary string, which lives until the call ends; nothing here keeps
// a view longer than that.
void checkMarkup(QStringView html)
{
    fuzz::require(html.startsWith(prefix) && html.endsWith(suffix), "one pre-wrap span");
    html = html.sliced(prefix.size(), html.size() - prefix.size() - suffix.size());
    // Stack of the names of tags opened but not yet closed, innermost last.
    QList<QStringView> open;
    qsizetype i = 0;
    while (i < html.size()) {
        const QChar c = html[i];
        // Tags are skipped whole below, so this sees only the characters between them; a bare > or
        // quote there means that text was not escaped.
        fuzz::require(c != u'>' && c != u'"', "text characters are escaped");
        if (c != u'<') {
            ++i;
            continue;
        }
        // With no > left, indexOf gives -1, which fails the next check before the slice uses it.
        const qsizetype close = html.indexOf(u'>', i);
        fuzz::require(close > i, "a tag is closed");
        const QStringView tag = html.sliced(i, close + 1 - i);
        i = close + 1;
        if (tag.startsWith(QLatin1String("</"))) {
            fuzz::require(!open.isEmpty(), "no closing tag without its opening tag");
            // Drops "</" and ">", so "</code>" (7 characters) gives the 4 of "code". In <b><i></b>
            // the stack's last name is i, not b, and the check fails.
            fuzz::require(tag.sliced(2, tag.size() - 3) == open.takeLast(), "tags nest");
            continue;
        }
        if (tag.startsWith(QLatin1String("<a href=\""))) {
            // The opening part takes 9 characters and the closing quote and > take 2.
            const QStringView href = tag.sliced(9, tag.size() - 11);
            fuzz::require(href.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
                    || href.startsWith(QLatin1String("https://"), Qt::CaseInsensitive),
                "links go to web addresses only");
            fuzz::require(!open.contains(u"a"), "links do not nest");
            open.append(u"a");
            continue;
        }
        const QStringView name = tag.sliced(1, tag.size() - 2);
        fuzz::require(name == u"i" || name == u"b" || name == u"code", "only the inline tags");
        // Checked before the name is pushed, so a code tag passes itself but not a second one
        // inside it.
        fuzz::require(!open.contains(u"code"), "code holds no markup");
        open.append(name);
    }
    fuzz::require(open.isEmpty(), "every tag is closed");
}

void checkLiteral(const QString &value)
{
    fuzz::require(
        formattedTextToHtml(formattedLiteral(value)) == prefix + value.toHtmlEscaped() + suffix,
        "a literal value shows as it is");
    // The code-span equality is required only of non-empty values without LF or CR.
    if (value.isEmpty() || value.contains(u'\n') || value.contains(u'\r'))
        return;
    fuzz::require(formattedTextToHtml(formattedCode(value))
            == prefix + QStringLiteral("<code>") + value.toHtmlEscaped() + QStringLiteral("</code>")
                + suffix,
        "a value as code shows as it is, in one code span");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    checkMarkup(formattedTextToHtml(text));
    checkLiteral(text);
    return 0;
}
