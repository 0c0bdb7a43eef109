#include "QORAEngine/Views/Common/FormattedText.h"

#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextLayout>

#include <QHash>
#include <QLatin1String>
#include <QList>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace qora {

namespace {

// Inline parsing after CommonMark's algorithm, restricted to the constructs the screens use: code
// spans bind first, then backslash escapes, then links (a bracket stack: the innermost link wins
// and links do not nest), then emphasis by the delimiter-run rules (flanking and the rule of
// three). Every step is a lookup or is paid for once, so that texts of any shape (runs of
// brackets, asterisks, backslashes or backquotes, from paths and versions the probes read) take
// time linear in their length.

using Index = qint32; // positions and indices; longer texts are shown literally

bool isWhitespace(QChar c)
{
    return c.isSpace();
}

bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

// The characters a backslash escapes: ASCII punctuation, as in CommonMark.
bool isEscapable(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'!' && u <= u'/') || (u >= u':' && u <= u'@') || (u >= u'[' && u <= u'`')
        || (u >= u'{' && u <= u'~');
}

// A link target as written, with its backslash escapes taken out.
QString unescaped(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && isEscapable(text[i + 1]))
            ++i;
        result += text[i];
    }
    return result;
}

void appendEscaped(QString &html, QStringView text)
{
    qsizetype copied = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QLatin1String entity;
        switch (text[i].unicode()) {
        case u'<':
            entity = QLatin1String("&lt;");
            break;
        case u'>':
            entity = QLatin1String("&gt;");
            break;
        case u'&':
            entity = QLatin1String("&amp;");
            break;
        case u'"':
            entity = QLatin1String("&quot;");
            break;
        default:
            continue;
        }
        html += text.sliced(copied, i - copied);
        html += entity;
        copied = i + 1;
    }
    html += text.sliced(copied);
}

// A code span's content: line ends become spaces, and one space is taken from each end when both
// ends have one and the content is not all spaces.
void appendCodeSpanContent(QString &html, QStringView raw)
{
    QString content;
    content.reserve(raw.size());
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const QChar c = raw[i];
        if (c == u'\r' && i + 1 < raw.size() && raw[i + 1] == u'\n')
            continue; // the LF that follows gives the one space
        content += (c == u'\n' || c == u'\r') ? QChar(u' ') : c;
    }
    const bool allSpaces
        = std::all_of(content.cbegin(), content.cend(), [](QChar c) { return c == u' '; });
    QStringView shown(content);
    if (shown.size() >= 2 && shown.front() == u' ' && shown.back() == u' ' && !allSpaces)
        shown = shown.sliced(1, shown.size() - 2);
    appendEscaped(html, shown);
}

// Links open in the browser, so only web addresses become links; anything else (a file, an
// application, a script) stays visible text and can never be launched from a label. The scheme
// and the authority are checked first: their ends bound the work, so that many failed targets
// overlapping in one long text stay cheap, and only a target that passes them is parsed whole.
bool isWebDestination(QStringView destination)
{
    qsizetype authority = -1;
    for (const QLatin1String scheme : { QLatin1String("http://"), QLatin1String("https://") }) {
        if (destination.startsWith(scheme, Qt::CaseInsensitive))
            authority = scheme.size();
    }
    if (authority < 0)
        return false;
    qsizetype authorityEnd = authority;
    while (authorityEnd < destination.size() && destination[authorityEnd] != u'/'
        && destination[authorityEnd] != u'?' && destination[authorityEnd] != u'#')
        ++authorityEnd;
    if (!isWebAddress(QUrl(unescaped(destination.first(authorityEnd)))))
        return false;
    return isWebAddress(QUrl(unescaped(destination)));
}

// A maximal run of backquotes, with the next run of the same length: the one that closes a code
// span opened by it. A backslash can take the run's first backquote, and the rest of the run
// then opens a span one shorter.
struct BacktickRun {
    Index start = 0;
    Index length = 0;
    Index closer = -1; // index of the closing run; -1 when none follows
    Index closerWhenEscaped = -1; // the same for the run without its first backquote
};

QList<BacktickRun> backtickRuns(QStringView text)
{
    QList<BacktickRun> runs;
    for (Index i = 0; i < text.size();) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        Index end = i;
        while (end < text.size() && text[end] == u'`')
            ++end;
        runs.append({ i, end - i, -1, -1 });
        i = end;
    }
    QHash<Index, Index> laterRunOfLength;
    for (Index r = Index(runs.size()) - 1; r >= 0; --r) {
        const auto later = laterRunOfLength.constFind(runs[r].length);
        if (later != laterRunOfLength.constEnd())
            runs[r].closer = *later;
        const auto shorter = laterRunOfLength.constFind(runs[r].length - 1);
        if (runs[r].length > 1 && shorter != laterRunOfLength.constEnd())
            runs[r].closerWhenEscaped = *shorter;
        laterRunOfLength.insert(runs[r].length, r);
    }
    return runs;
}

// Where the parts of a link destination end, for every position of the text, so that trying a
// link after each of many brackets never reads the text behind them again. Position n stands for
// the end of the text.
struct DestinationIndex {
    explicit DestinationIndex(QStringView text)
    {
        const Index n = Index(text.size());
        pastSpaces.resize(n + 1, n);
        wordEnd.resize(n + 1, n);
        angleStop.resize(n + 1, n);
        depth.resize(n + 1, 0);
        closingParenthesis.resize(n + 1, n);
        // An escaped bracket of either kind is text: it neither opens nor closes.
        std::vector<bool> escaped(n + 1, false);
        for (Index i = 1; i <= n; ++i)
            escaped[i] = text[i - 1] == u'\\' && !escaped[i - 1];
        for (Index i = n - 1; i >= 0; --i) {
            const QChar c = text[i];
            pastSpaces[i] = (c == u' ' || c == u'\t') ? pastSpaces[i + 1] : i;
            const bool stops = isWhitespace(c) || c.category() == QChar::Other_Control;
            wordEnd[i] = stops ? i : wordEnd[i + 1];
            const bool angle = (c == u'>' || c == u'<') && !escaped[i];
            angleStop[i] = (angle || c == u'\n') ? i : angleStop[i + 1];
        }
        for (Index i = 0; i < n; ++i) {
            const int step = escaped[i] ? 0 : text[i] == u'(' ? 1 : text[i] == u')' ? -1 : 0;
            depth[i + 1] = depth[i] + step;
        }
        // The ")" that closes at depth zero from i comes just before the first position after i
        // where the depth drops below depth[i]: the next smaller value, found with one stack.
        std::vector<Index> stack;
        for (Index i = n; i >= 0; --i) {
            while (!stack.empty() && depth[stack.back()] >= depth[i])
                stack.pop_back();
            if (!stack.empty())
                closingParenthesis[i] = stack.back() - 1;
            stack.push_back(i);
        }
    }

    std::vector<Index> pastSpaces; // the first position from i that is no space or tab
    std::vector<Index> wordEnd; // the first white space or control character from i
    std::vector<Index> angleStop; // the first ">", "<" or line feed from i
    std::vector<Index> depth; // parentheses opened less those closed before i
    std::vector<Index> closingParenthesis; // the ")" closing at depth zero from i; n if none
};

class InlineParser {
public:
    explicit InlineParser(QStringView text)
        : m_text(text)
    {
    }

    QString html()
    {
        // pre-wrap keeps line breaks and runs of spaces as they are while still wrapping.
        QString html;
        html.reserve(m_text.size() + m_text.size() / 4 + 64);
        html += QLatin1String("<span style=\"white-space: pre-wrap;\">");
        if (m_text.size() <= std::numeric_limits<Index>::max() / 2) {
            parse();
            appendNodes(html);
        } else {
            appendEscaped(html, m_text);
        }
        html += QLatin1String("</span>");
        return html;
    }

private:
    enum class Kind : quint8 {
        code, // a code span
        bracket, // "[": text, or the start of the link it opened
        linkEnd, // "](destination)"
        delimiter, // a run of asterisks
    };

    // The characters between nodes are literal text; a node stands for [start, end).
    struct Node {
        Kind kind = Kind::code;
        bool isLink = false; // a bracket that opened a link
        bool canOpen = false; // delimiters: the flanking rules
        bool canClose = false;
        Index start = 0;
        Index end = 0;
        Index first = 0; // code: the content; a link: its destination; delimiter: count, original
        Index second = 0;
        Index previous = -1; // delimiters still in play, as a list
        Index next = -1;
        Index closesFirst = 0; // delimiters: tags closed in front of the run (in m_closes)
        Index closesCount = 0;
        Index opens = -1; // delimiters: tags opened behind the run, innermost first (m_opens)
    };

    struct Bracket {
        Index node = 0;
        Index delimiterBelow = -1; // the last delimiter before the bracket
        bool active = true; // false once a link has closed after it: links do not nest
    };

    struct OpenTag {
        bool strong = false;
        Index next = -1;
    };

    struct InlineLink {
        Index destination = 0;
        Index destinationEnd = 0;
        Index end = 0; // just past the closing parenthesis
    };

    void parse()
    {
        m_runs = backtickRuns(m_text);
        const Index n = Index(m_text.size());
        // One allocation for the nodes: every node starts at a bracket, a backquote run or an
        // asterisk run (an escaped asterisk can split one in two).
        qsizetype nodes = m_runs.size();
        for (Index i = 0; i < n; ++i) {
            const QChar c = m_text[i];
            if (c == u'[' || c == u']' || (c == u'*' && (i == 0 || m_text[i - 1] != u'*')))
                ++nodes;
            else if (c == u'\\' && i + 1 < n && m_text[i + 1] == u'*')
                ++nodes;
        }
        m_nodes.reserve(nodes);
        Index run = 0; // the next backtick run the scan can meet
        Index i = 0;
        while (i < n) {
            const QChar c = m_text[i];
            if (c == u'`') {
                while (run < m_runs.size() && m_runs[run].start + m_runs[run].length <= i)
                    ++run;
                // The scan lands on a run's first backquote, or on its second when a backslash
                // took the first.
                const Index taken = run < m_runs.size() ? i - m_runs[run].start : -1;
                if (taken < 0 || taken > 1) {
                    ++i; // not reached
                    continue;
                }
                const BacktickRun &opener = m_runs[run];
                const Index length = opener.length - taken;
                const Index closes = taken == 0 ? opener.closer : opener.closerWhenEscaped;
                if (closes < 0) {
                    i += length; // stays text
                    continue;
                }
                const BacktickRun &closer = m_runs[closes];
                Node node;
                node.kind = Kind::code;
                node.start = i;
                node.end = closer.start + closer.length;
                node.first = i + length;
                node.second = closer.start;
                m_nodes.append(node);
                i = node.end;
                continue;
            }
            if (c == u'\\' && i + 1 < n && isEscapable(m_text[i + 1])) {
                m_escapes.append(i);
                i += 2;
                continue;
            }
            if (c == u'[') {
                Node node;
                node.kind = Kind::bracket;
                node.start = i;
                node.end = i + 1;
                m_nodes.append(node);
                m_brackets.append({ Index(m_nodes.size()) - 1, m_lastDelimiter, true });
                ++i;
                continue;
            }
            if (c == u']') {
                const std::optional<Index> end = closeBracket(i);
                i = end ? *end : i + 1;
                continue;
            }
            if (c == u'*') {
                Index length = 1;
                while (i + length < n && m_text[i + length] == u'*')
                    ++length;
                appendDelimiter(i, length);
                i += length;
                continue;
            }
            ++i;
        }
        processEmphasis(-1);
    }

    void appendDelimiter(Index at, Index length)
    {
        const QChar previous = at > 0 ? m_text[at - 1] : QChar(u' ');
        const QChar next = at + length < m_text.size() ? m_text[at + length] : QChar(u' ');
        Node node;
        node.kind = Kind::delimiter;
        node.start = at;
        node.end = at + length;
        node.first = length;
        node.second = length;
        node.canOpen = !isWhitespace(next)
            && (!isPunctuation(next) || isWhitespace(previous) || isPunctuation(previous));
        node.canClose = !isWhitespace(previous)
            && (!isPunctuation(previous) || isWhitespace(next) || isPunctuation(next));
        node.previous = m_lastDelimiter;
        const Index index = Index(m_nodes.size());
        m_nodes.append(node);
        if (m_lastDelimiter >= 0)
            m_nodes[m_lastDelimiter].next = index;
        else
            m_firstDelimiter = index;
        m_lastDelimiter = index;
    }

    void removeDelimiter(Index index)
    {
        Node &delimiter = m_nodes[index];
        if (delimiter.previous >= 0)
            m_nodes[delimiter.previous].next = delimiter.next;
        else
            m_firstDelimiter = delimiter.next;
        if (delimiter.next >= 0)
            m_nodes[delimiter.next].previous = delimiter.previous;
        else
            m_lastDelimiter = delimiter.previous;
        delimiter.previous = delimiter.next = -1;
    }

    // The closing bracket at `close`: the position after the link it closes, or nothing when it
    // stays text. Either way it takes its opening bracket off the stack.
    std::optional<Index> closeBracket(Index close)
    {
        if (m_brackets.isEmpty())
            return std::nullopt;
        const Bracket opener = m_brackets.takeLast();
        if (!opener.active)
            return std::nullopt;
        const std::optional<InlineLink> link = inlineLinkAfter(close);
        if (!link)
            return std::nullopt;
        Node &start = m_nodes[opener.node];
        start.isLink = true;
        start.first = link->destination;
        start.second = link->destinationEnd;
        processEmphasis(opener.delimiterBelow);
        Node end;
        end.kind = Kind::linkEnd;
        end.start = close;
        end.end = link->end;
        m_nodes.append(end);
        for (qsizetype b = m_brackets.size() - 1; b >= 0 && m_brackets[b].active; --b)
            m_brackets[b].active = false;
        return link->end;
    }

    // "(destination)" right after the closing bracket at `close`.
    std::optional<InlineLink> inlineLinkAfter(Index close)
    {
        const Index n = Index(m_text.size());
        if (close + 1 >= n || m_text[close + 1] != u'(')
            return std::nullopt;
        if (!m_destinations)
            m_destinations.emplace(m_text);
        const DestinationIndex &index = *m_destinations;
        Index i = index.pastSpaces[close + 2];
        Index start = i;
        Index end = i;
        if (i < n && m_text[i] == u'<') {
            const Index stop = index.angleStop[i + 1];
            if (stop >= n || m_text[stop] != u'>')
                return std::nullopt;
            start = i + 1;
            end = stop;
            i = stop + 1;
        } else {
            const Index wordEnd = index.wordEnd[i];
            const Index closing = index.closingParenthesis[i];
            if (closing < wordEnd) {
                end = closing;
            } else {
                if (index.depth[wordEnd] != index.depth[i])
                    return std::nullopt; // unbalanced parentheses
                end = wordEnd;
            }
            i = end;
        }
        i = index.pastSpaces[i];
        if (i >= n || m_text[i] != u')' || !isWebDestination(m_text.sliced(start, end - start)))
            return std::nullopt;
        return InlineLink { start, end, i + 1 };
    }

    // Pairs the delimiter runs after `bottom` into emphasis and takes them out of play, as
    // CommonMark does. The lowest opener still worth trying is kept for each kind of closer, so
    // that no closer searches openers that an earlier closer of its kind already refused.
    void processEmphasis(Index bottom)
    {
        Index openersBottom[2][3];
        for (auto &row : openersBottom)
            for (Index &floor : row)
                floor = bottom;
        Index closer = bottom >= 0 ? m_nodes[bottom].next : m_firstDelimiter;
        while (closer >= 0) {
            Node &closing = m_nodes[closer];
            if (!closing.canClose) {
                closer = closing.next;
                continue;
            }
            Index &floor = openersBottom[closing.canOpen ? 1 : 0][closing.second % 3];
            Index opener = closing.previous;
            bool found = false;
            while (opener >= 0 && opener != bottom && opener != floor) {
                const Node &candidate = m_nodes[opener];
                if (candidate.canOpen) {
                    const bool ruleOfThree = (candidate.canClose || closing.canOpen)
                        && (candidate.second + closing.second) % 3 == 0
                        && !(candidate.second % 3 == 0 && closing.second % 3 == 0);
                    if (!ruleOfThree) {
                        found = true;
                        break;
                    }
                }
                opener = candidate.previous;
            }
            if (!found) {
                floor = closing.previous;
                const Index next = closing.next;
                if (!closing.canOpen)
                    removeDelimiter(closer);
                closer = next;
                continue;
            }
            Node &opening = m_nodes[opener];
            const Index use = (opening.first >= 2 && closing.first >= 2) ? 2 : 1;
            opening.first -= use;
            closing.first -= use;
            m_opens.append({ use == 2, opening.opens });
            opening.opens = Index(m_opens.size()) - 1;
            // A closer's tags come in one burst, while it is the closer, so they lie side by side.
            if (closing.closesCount == 0)
                closing.closesFirst = Index(m_closes.size());
            m_closes.append(use == 2);
            ++closing.closesCount;
            for (Index between = opening.next; between != closer;) {
                const Index next = m_nodes[between].next;
                removeDelimiter(between);
                between = next;
            }
            if (opening.first == 0)
                removeDelimiter(opener);
            if (closing.first == 0) {
                const Index next = closing.next;
                removeDelimiter(closer);
                closer = next;
            }
        }
        // What is left stays literal asterisks.
        for (Index d = bottom >= 0 ? m_nodes[bottom].next : m_firstDelimiter; d >= 0;) {
            const Index next = m_nodes[d].next;
            removeDelimiter(d);
            d = next;
        }
    }

    // The text from `from` to `to`, without the backslashes of its escapes; `escape` is the next
    // escape to meet, as escapes and the text between nodes both come in text order.
    void appendText(QString &html, Index from, Index to, qsizetype &escape) const
    {
        for (; escape < m_escapes.size() && m_escapes[escape] < to; ++escape) {
            appendEscaped(html, m_text.sliced(from, m_escapes[escape] - from));
            from = m_escapes[escape] + 1;
        }
        appendEscaped(html, m_text.sliced(from, to - from));
    }

    void appendNodes(QString &html) const
    {
        Index copied = 0;
        qsizetype escape = 0;
        for (const Node &node : m_nodes) {
            appendText(html, copied, node.start, escape);
            copied = node.end;
            switch (node.kind) {
            case Kind::code:
                html += QLatin1String("<code>");
                appendCodeSpanContent(html, m_text.sliced(node.first, node.second - node.first));
                html += QLatin1String("</code>");
                break;
            case Kind::bracket:
                if (!node.isLink) {
                    html += u'[';
                    break;
                }
                html += QLatin1String("<a href=\"");
                if (const QStringView target = m_text.sliced(node.first, node.second - node.first);
                    target.contains(u'\\'))
                    appendEscaped(html, unescaped(target));
                else
                    appendEscaped(html, target);
                html += QLatin1String("\">");
                break;
            case Kind::linkEnd:
                html += QLatin1String("</a>");
                break;
            case Kind::delimiter:
                for (Index t = node.closesFirst; t < node.closesFirst + node.closesCount; ++t)
                    html += m_closes[t] ? QLatin1String("</b>") : QLatin1String("</i>");
                html.resize(html.size() + node.first, u'*');
                for (Index t = node.opens; t >= 0; t = m_opens[t].next)
                    html += m_opens[t].strong ? QLatin1String("<b>") : QLatin1String("<i>");
                break;
            }
        }
        appendText(html, copied, Index(m_text.size()), escape);
    }

    QStringView m_text;
    QList<BacktickRun> m_runs;
    std::optional<DestinationIndex> m_destinations; // built for the first link tried
    QList<Node> m_nodes; // in text order
    QList<Index> m_escapes; // the backslashes that escape the character after them, in order
    Index m_firstDelimiter = -1;
    Index m_lastDelimiter = -1;
    QList<Bracket> m_brackets;
    QList<bool> m_closes;
    QList<OpenTag> m_opens;
};

} // namespace

QString formattedTextToHtml(const QString &markdown)
{
    return InlineParser(markdown).html();
}

FormattedLabel::FormattedLabel(const QString &markdown, QWidget *parent)
    : WrappingLabel(parent)
{
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    Theme::enableTextSelection(this);
    connect(
        this, &QLabel::linkActivated, this, [](const QString &link) { openWebPage(QUrl(link)); });
    setMarkdown(markdown);
    Accessibility::adopt(this);
}

void FormattedLabel::setMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    setText(formattedTextToHtml(markdown));
    findLinks();
    // Only a text with links is a stop on the way through the screen.
    Theme::enableTextSelection(this);
}

void FormattedLabel::findLinks()
{
    QList<Link> links;
    QTextDocument document;
    // Most texts have none; the renderer writes every link as an anchor.
    if (text().contains(QLatin1String("<a ")))
        document.setHtml(text());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (!fragment.isValid() || !format.isAnchor())
                continue;
            const QString target = format.anchorHref();
            // A link's label may span fragments of different formats (code inside a link).
            if (!links.isEmpty() && links.last().target == target
                && links.last().start + links.last().length == fragment.position()) {
                links.last().label += fragment.text();
                links.last().length += fragment.length();
                continue;
            }
            links.append({ fragment.text(), target, fragment.position(), fragment.length() });
        }
    }
    if (links != m_links) {
        m_links = links;
        ++m_linksGeneration;
    }
    m_focusedLink = -1;
}

int FormattedLabel::focusedLink() const
{
    return hasFocus() ? m_focusedLink : -1;
}

void FormattedLabel::focusLink(int index, bool arriving)
{
    m_focusedLink = index;
    // The link the keyboard is on is shown selected, the way the Mac marks it.
    setSelection(m_links[index].start, m_links[index].length);
    const auto tell = [label = QPointer<FormattedLabel>(this), index] {
        if (!label || label->focusedLink() != index)
            return;
        if (QAccessibleInterface *node = QAccessible::queryAccessibleInterface(label.data())) {
            if (QAccessibleInterface *link = node->child(index)) {
                QAccessibleEvent moved(link, QAccessible::Focus);
                QAccessible::updateAccessibility(&moved);
            }
        }
    };
    // Arriving, after Qt has told of the text taking the focus: the link is the last word.
    if (arriving)
        QMetaObject::invokeMethod(this, tell, Qt::QueuedConnection);
    else
        tell();
}

void FormattedLabel::activateLink(int index)
{
    if (index >= 0 && index < int(m_links.size()))
        emit linkActivated(m_links[index].target);
}

QRect FormattedLabel::linkRect(int index) const
{
    if (index < 0 || index >= int(m_links.size()))
        return {};
    QTextDocument document;
    document.setDefaultFont(font());
    document.setDocumentMargin(0);
    document.setHtml(text());
    const QRect area = contentsRect();
    document.setTextWidth(area.width());
    const Link &link = m_links[index];
    const QTextBlock block = document.findBlock(link.start);
    const QTextLayout *layout = block.layout();
    if (!layout)
        return area;
    const int inBlock = link.start - block.position();
    const QTextLine line = layout->lineForTextPosition(inBlock);
    if (!line.isValid())
        return area;
    const QPointF origin = layout->position();
    const qreal left = line.cursorToX(inBlock);
    const int end = std::min(inBlock + link.length, line.textStart() + line.textLength());
    const qreal right = line.cursorToX(end);
    return QRectF(area.left() + origin.x() + left, area.top() + origin.y() + line.y(),
        std::max<qreal>(1, right - left), line.height())
        .toAlignedRect();
}

bool FormattedLabel::event(QEvent *event)
{
    // Return opens the link the keyboard is on, before any shortcut of the window takes it.
    const bool onLink = focusedLink() >= 0;
    if (onLink
        && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        const auto key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            event->accept();
            if (event->type() == QEvent::KeyPress)
                activateLink(m_focusedLink);
            return true;
        }
    }
    return QLabel::event(event);
}

void FormattedLabel::focusInEvent(QFocusEvent *event)
{
    QLabel::focusInEvent(event);
    // The stops are the links: Tab arrives on the first, Shift+Tab on the last.
    if (!m_links.isEmpty())
        focusLink(event->reason() == Qt::BacktabFocusReason ? int(m_links.size()) - 1 : 0, true);
}

void FormattedLabel::focusOutEvent(QFocusEvent *event)
{
    QLabel::focusOutEvent(event);
    if (m_focusedLink >= 0) {
        m_focusedLink = -1;
        setSelection(0, 0);
    }
}

bool FormattedLabel::focusNextPrevChild(bool next)
{
    const int to = m_focusedLink + (next ? 1 : -1);
    if (hasFocus() && m_focusedLink >= 0 && to >= 0 && to < int(m_links.size())) {
        focusLink(to);
        return true;
    }
    // Past the last link the focus leaves the text, as from any control.
    return QFrame::focusNextPrevChild(next);
}

} // namespace qora
