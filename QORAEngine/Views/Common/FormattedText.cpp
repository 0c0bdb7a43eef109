#include "QORAEngine/Views/Common/FormattedText.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QList>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <optional>

namespace qora {

namespace {

// Inline parsing after CommonMark, restricted to the constructs the screens use: code spans bind
// first, then links, then emphasis by the delimiter-run rules (flanking and the rule of three).

bool isWhitespace(QChar c)
{
    return c.isSpace();
}

bool isPunctuation(QChar c)
{
    return c.isPunct() || c.isSymbol();
}

qsizetype runLength(QStringView text, qsizetype at, QChar c)
{
    qsizetype end = at;
    while (end < text.size() && text[end] == c)
        ++end;
    return end - at;
}

// The position of the backquote run that closes a code span opened by `length` backquotes
// ending just before `from`, or nothing.
std::optional<qsizetype> codeSpanCloser(
    QStringView text, qsizetype from, qsizetype end, qsizetype length)
{
    qsizetype i = from;
    while (i < end) {
        if (text[i] != u'`') {
            ++i;
            continue;
        }
        const qsizetype run = std::min(runLength(text, i, u'`'), end - i);
        if (run == length)
            return i;
        i += run;
    }
    return std::nullopt;
}

QString codeSpanContent(QStringView raw)
{
    QString content = raw.toString();
    content.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    content.replace(u'\n', u' ');
    content.replace(u'\r', u' ');
    const bool allSpaces
        = std::all_of(content.cbegin(), content.cend(), [](QChar c) { return c == u' '; });
    if (content.size() >= 2 && content.front() == u' ' && content.back() == u' ' && !allSpaces)
        content = content.mid(1, content.size() - 2);
    return content;
}

// Links open in the browser, so only web addresses become links; anything else (a file, an
// application, a script) stays visible text and can never be launched from a label.
bool isWebLink(const QString &destination)
{
    return isWebAddress(QUrl(destination));
}

struct Node {
    enum class Kind { text, code, link, delimiter };
    Kind kind = Kind::text;
    QString text; // text, code content, or the delimiter run's characters
    QString href;
    QList<Node> children; // a link's label

    // Delimiter runs only.
    qsizetype count = 0;
    qsizetype originalCount = 0;
    bool canOpen = false;
    bool canClose = false;
    bool active = true;
    QString before; // closing tags placed in front of the remaining run
    QString after; // opening tags placed behind the remaining run
};

class InlineParser {
public:
    explicit InlineParser(QStringView text)
        : m_text(text)
    {
    }

    QList<Node> parse(qsizetype from, qsizetype end, bool linksAllowed)
    {
        QList<Node> nodes;
        QString pending;
        auto flushText = [&] {
            if (pending.isEmpty())
                return;
            Node node;
            node.text = pending;
            nodes.append(node);
            pending.clear();
        };

        qsizetype i = from;
        while (i < end) {
            const QChar c = m_text[i];
            if (c == u'`') {
                const qsizetype run = std::min(runLength(m_text, i, u'`'), end - i);
                if (const auto closer = codeSpanCloser(m_text, i + run, end, run)) {
                    flushText();
                    Node node;
                    node.kind = Node::Kind::code;
                    node.text = codeSpanContent(m_text.sliced(i + run, *closer - i - run));
                    nodes.append(node);
                    i = *closer + run;
                } else {
                    pending += m_text.sliced(i, run);
                    i += run;
                }
                continue;
            }
            if (c == u'[' && linksAllowed) {
                if (auto link = parseLink(i, end)) {
                    flushText();
                    nodes.append(link->first);
                    i = link->second;
                    continue;
                }
                pending += c;
                ++i;
                continue;
            }
            if (c == u'*') {
                flushText();
                const qsizetype run = std::min(runLength(m_text, i, u'*'), end - i);
                nodes.append(delimiter(i, run));
                i += run;
                continue;
            }
            pending += c;
            ++i;
        }
        flushText();
        processEmphasis(nodes);
        return nodes;
    }

private:
    Node delimiter(qsizetype at, qsizetype length) const
    {
        const QChar previous = at > 0 ? m_text[at - 1] : QChar(u' ');
        const QChar next = at + length < m_text.size() ? m_text[at + length] : QChar(u' ');
        const bool leftFlanking = !isWhitespace(next)
            && (!isPunctuation(next) || isWhitespace(previous) || isPunctuation(previous));
        const bool rightFlanking = !isWhitespace(previous)
            && (!isPunctuation(previous) || isWhitespace(next) || isPunctuation(next));
        Node node;
        node.kind = Node::Kind::delimiter;
        node.text = m_text.sliced(at, length).toString();
        node.count = length;
        node.originalCount = length;
        node.canOpen = leftFlanking;
        node.canClose = rightFlanking;
        return node;
    }

    // A link starting with the bracket at `open`: the node and the position after it.
    std::optional<std::pair<Node, qsizetype>> parseLink(qsizetype open, qsizetype end)
    {
        // The closing bracket of the label; brackets nest, and code spans hide their content.
        qsizetype i = open + 1;
        int depth = 0;
        std::optional<qsizetype> labelEnd;
        while (i < end) {
            const QChar c = m_text[i];
            if (c == u'`') {
                const qsizetype run = std::min(runLength(m_text, i, u'`'), end - i);
                const auto closer = codeSpanCloser(m_text, i + run, end, run);
                i = closer ? *closer + run : i + run;
                continue;
            }
            if (c == u'[') {
                ++depth;
            } else if (c == u']') {
                if (depth == 0) {
                    labelEnd = i;
                    break;
                }
                --depth;
            }
            ++i;
        }
        if (!labelEnd || *labelEnd + 1 >= end || m_text[*labelEnd + 1] != u'(')
            return std::nullopt;

        i = *labelEnd + 2;
        auto skipSpaces = [&] {
            while (i < end && (m_text[i] == u' ' || m_text[i] == u'\t'))
                ++i;
        };
        skipSpaces();
        QString destination;
        if (i < end && m_text[i] == u'<') {
            ++i;
            while (i < end && m_text[i] != u'>' && m_text[i] != u'<' && m_text[i] != u'\n')
                destination += m_text[i++];
            if (i >= end || m_text[i] != u'>')
                return std::nullopt;
            ++i;
        } else {
            int parentheses = 0;
            while (i < end) {
                const QChar c = m_text[i];
                if (isWhitespace(c) || c.category() == QChar::Other_Control)
                    break;
                if (c == u'(') {
                    ++parentheses;
                } else if (c == u')') {
                    if (parentheses == 0)
                        break;
                    --parentheses;
                }
                destination += c;
                ++i;
            }
            if (parentheses != 0)
                return std::nullopt;
        }
        skipSpaces();
        if (i >= end || m_text[i] != u')' || !isWebLink(destination))
            return std::nullopt;

        Node node;
        node.kind = Node::Kind::link;
        node.href = destination;
        node.children = parse(open + 1, *labelEnd, false);
        return std::pair { node, i + 1 };
    }

    static void processEmphasis(QList<Node> &nodes)
    {
        for (qsizetype c = 0; c < nodes.size(); ++c) {
            Node &closer = nodes[c];
            if (closer.kind != Node::Kind::delimiter || !closer.active || !closer.canClose)
                continue;
            while (closer.count > 0) {
                qsizetype o = c - 1;
                for (; o >= 0; --o) {
                    const Node &opener = nodes[o];
                    if (opener.kind != Node::Kind::delimiter || !opener.active || !opener.canOpen
                        || opener.count == 0)
                        continue;
                    const bool eitherBoth = opener.canClose || closer.canOpen;
                    const qsizetype sum = opener.originalCount + closer.originalCount;
                    if (eitherBoth && sum % 3 == 0
                        && !(opener.originalCount % 3 == 0 && closer.originalCount % 3 == 0))
                        continue;
                    break;
                }
                if (o < 0)
                    break;
                Node &opener = nodes[o];
                const qsizetype use = (opener.count >= 2 && closer.count >= 2) ? 2 : 1;
                const QString tag = use == 2 ? QStringLiteral("b") : QStringLiteral("i");
                opener.count -= use;
                closer.count -= use;
                opener.after.prepend(u'<' + tag + u'>');
                closer.before.append(QStringLiteral("</") + tag + u'>');
                for (qsizetype between = o + 1; between < c; ++between)
                    nodes[between].active = false;
            }
            if (closer.count > 0 && !closer.canOpen)
                closer.active = false;
        }
    }

    QStringView m_text;
};

void appendHtml(QString &html, const QList<Node> &nodes)
{
    for (const Node &node : nodes) {
        switch (node.kind) {
        case Node::Kind::text:
            html += node.text.toHtmlEscaped();
            break;
        case Node::Kind::code:
            html
                += QStringLiteral("<code>") + node.text.toHtmlEscaped() + QStringLiteral("</code>");
            break;
        case Node::Kind::link:
            html
                += QStringLiteral("<a href=\"") + node.href.toHtmlEscaped() + QStringLiteral("\">");
            appendHtml(html, node.children);
            html += QStringLiteral("</a>");
            break;
        case Node::Kind::delimiter:
            html += node.before + QString(node.count, u'*') + node.after;
            break;
        }
    }
}

} // namespace

QString formattedTextToHtml(const QString &markdown)
{
    InlineParser parser(markdown);
    const QList<Node> nodes = parser.parse(0, markdown.size(), true);
    // pre-wrap keeps line breaks and runs of spaces as they are while still wrapping.
    QString html = QStringLiteral("<span style=\"white-space: pre-wrap;\">");
    appendHtml(html, nodes);
    html += QStringLiteral("</span>");
    return html;
}

FormattedLabel::FormattedLabel(const QString &markdown, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setWordWrap(true);
    setOpenExternalLinks(false);
    Theme::enableTextSelection(this);
    connect(this, &QLabel::linkActivated, this,
        [](const QString &link) { openWebPage(QUrl(link)); });
    setMarkdown(markdown);
}

void FormattedLabel::setMarkdown(const QString &markdown)
{
    m_markdown = markdown;
    setText(formattedTextToHtml(markdown));
}

} // namespace qora
