/*
 * Finds the Java version in a property list, whichever of the supported formats it is written in.
 * The bytes are first brought to UTF-8 and given to libplist; text that libplist turns down goes
 * to a small recursive-descent reader for the OpenStep format. Both ways end in the same kind of
 * node tree, so the lookup of the version is written once. A step that fails hands on an empty
 * pointer or optional, and a partly built tree is freed on the way out.
 */
#include "QORAEngine/Services/Probes/InfoPlistReader.h"

#include <QStringDecoder>

#include <plist/plist.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>

namespace qora {

namespace {

// Frees a node together with everything below it, so it may own only a root or a node that has not
// yet been put into a parent.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPointer = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// libplist 2.3 added an out-parameter for the detected format; older releases take three arguments.
template <typename FromMemory>
void parseAnyFormat(FromMemory fromMemory, const char *data, uint32_t length, plist_t *root)
{
    // The call that does not fit the installed libplist would not compile. It is discarded only
    // because the function's type is a template parameter, so this cannot become a plain function.
    if constexpr (std::is_invocable_v<FromMemory, const char *, uint32_t, plist_t *>)
        fromMemory(data, length, root);
    else
        fromMemory(data, length, root, nullptr);
}

bool startsWith(QByteArrayView bytes, QByteArrayView prefix)
{
    // The size is tested first because first() must not be asked for more bytes than there are.
    return bytes.size() >= prefix.size() && bytes.first(prefix.size()) == prefix;
}

// The text of a property list as UTF-8 without a byte-order mark, which is all that libplist 2.2
// reads: a UTF-16 list (with a byte-order mark, or starting with "<" in either byte order) is
// transcoded, and its encoding declaration is not looked at. A binary list stays as it is.
// Nothing when the UTF-16 is broken (an odd number of bytes, a lone surrogate).
std::optional<QByteArray> asUTF8(const QByteArray &bytes)
{
    if (startsWith(bytes, "bplist"))
        return bytes;
    if (startsWith(bytes, "\xEF\xBB\xBF"))
        return bytes.sliced(3);
    std::optional<QStringDecoder::Encoding> utf16;
    // The lengths are spelled out because a view made from a literal ends at its first zero byte:
    // “<\0” would shrink to “<” and match plain XML, and “\0<” would become empty and match
    // everything.
    if (startsWith(bytes, "\xFF\xFE") || startsWith(bytes, QByteArrayView("<\0", 2)))
        utf16 = QStringDecoder::Utf16LE;
    else if (startsWith(bytes, "\xFE\xFF") || startsWith(bytes, QByteArrayView("\0<", 2)))
        utf16 = QStringDecoder::Utf16BE;
    if (!utf16)
        return bytes;
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder decoder(*utf16, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError() || !text.isValidUtf16())
        return std::nullopt;
    QString withoutMark = text;
    // A mark left in the text would come out as three bytes of UTF-8 in front of the list.
    if (withoutMark.startsWith(QChar(0xFEFF)))
        withoutMark.remove(0, 1);
    return withoutMark.toUtf8();
}

/**
 * Reads the OpenStep ("old-style") property-list format, which libplist 2.2 does not: dictionaries
 * `{ key = value; }`, arrays `( a, b )`, quoted and unquoted strings and `<hex>` data, with C and
 * C++ comments; also the braceless `key = value;` form of a strings file. Builds libplist nodes, so
 * that every format is looked up the same way.
 */
class OpenStepReader {
public:
    // Keeps a view, not a copy, so the bytes must outlive the reader.
    explicit OpenStepReader(QByteArrayView text)
        : m_text(text)
    {
    }

    PlistPointer read()
    {
        // A value counts as the whole list only if nothing but blanks and comments follows. In “a
        // = b;” the word “a” is read as a string and “=” is left over, so reading starts again
        // from the first byte as entries without braces.
        PlistPointer root = value(0);
        skipSpaceAndComments();
        if (root && m_at == m_text.size())
            return root;
        // A strings file: the entries of a dictionary without its braces.
        m_at = 0;
        PlistPointer entries(plist_new_dict());
        if (!dictionaryEntries(entries.get(), 0, /*braced=*/false))
            return nullptr;
        return entries;
    }

private:
    // Deep enough for any real list; a bound keeps hostile nesting from exhausting the stack.
    static constexpr int maximumDepth = 200;

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return m_text[m_at]; }

    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            const char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
                ++m_at;
            } else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_at;
            } else if (c == '/' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '*') {
                const qsizetype close = QByteArrayView(m_text).indexOf("*/", m_at + 2);
                m_at = close < 0 ? m_text.size() : close + 2;
            } else {
                return;
            }
        }
    }

    static bool isUnquotedCharacter(char c)
    {
        // The slash is a word character, yet comments still work: they are skipped before a word
        // starts, not inside one. So “a//b” is a single word, while “a //b” is a word and a
        // comment.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '$' || c == '/' || c == ':' || c == '.' || c == '-';
    }

    static int hexValue(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads one value of any kind and leaves the position just behind it. The top level has depth
    // 0 and each container adds 1, so a value at depth 200 is read and one at 201 makes the whole
    // parse fail.
    PlistPointer value(int depth)
    {
        skipSpaceAndComments();
        if (atEnd() || depth > maximumDepth)
            return nullptr;
        const char c = peek();
        if (c == '{') {
            ++m_at;
            PlistPointer dictionary(plist_new_dict());
            if (!dictionaryEntries(dictionary.get(), depth, /*braced=*/true))
                return nullptr;
            return dictionary;
        }
        if (c == '(')
            return array(depth);
        if (c == '<')
            return data();
        std::optional<QByteArray> text = string();
        if (!text)
            return nullptr;
        return PlistPointer(plist_new_string(text->constData()));
    }

    // Fills the dictionary up to its “}”, or up to the end of the text when there are no braces;
    // the end of the text inside braces is a failure. Each entry needs its “;”, the last one too.
    // After a failure the dictionary may hold some entries, and the caller drops it.
    bool dictionaryEntries(plist_t dictionary, int depth, bool braced)
    {
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return !braced;
            if (braced && peek() == '}') {
                ++m_at;
                return true;
            }
            const std::optional<QByteArray> key = string();
            if (!key)
                return false;
            skipSpaceAndComments();
            if (atEnd() || peek() != '=')
                return false;
            ++m_at;
            PlistPointer item = value(depth + 1);
            if (!item)
                return false;
            skipSpaceAndComments();
            if (atEnd() || peek() != ';')
                return false;
            ++m_at;
            // The dictionary takes over the node, hence release(). A key that comes twice keeps
            // its last value.
            plist_dict_set_item(dictionary, key->constData(), item.release());
        }
    }

    // Expects to stand on the “(”. A comma may follow the last item, so “( a, )” has one item, but
    // “( , )” and “( a b )” fail.
    PlistPointer array(int depth)
    {
        ++m_at; // (
        PlistPointer list(plist_new_array());
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return nullptr;
            if (peek() == ')') {
                ++m_at;
                return list;
            }
            PlistPointer item = value(depth + 1);
            if (!item)
                return nullptr;
            plist_array_append_item(list.get(), item.release());
            skipSpaceAndComments();
            if (atEnd())
                return nullptr;
            if (peek() == ',') {
                ++m_at;
            } else if (peek() != ')') {
                return nullptr;
            }
        }
    }

    PlistPointer data()
    {
        ++m_at; // <
        QByteArray bytes;
        // The first digit of a pair while it waits for the second, or -1. In “<4a>” 4 waits, then
        // 4 * 16 + 10 gives the byte 74. Blanks and comments may split a pair.
        int high = -1;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd())
                return nullptr;
            const char c = peek();
            ++m_at;
            if (c == '>')
                break;
            const int digit = hexValue(c);
            if (digit < 0)
                return nullptr;
            if (high < 0) {
                high = digit;
            } else {
                bytes.append(char(high * 16 + digit));
                high = -1;
            }
        }
        // A digit without a partner, as in “<4a6>”, makes the data invalid.
        if (high >= 0)
            return nullptr;
        return PlistPointer(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }

    // Reads a key or a string value; the caller has already skipped blanks. Nothing comes back
    // when no word starts here, which is how stray punctuation ends a parse.
    std::optional<QByteArray> string()
    {
        if (atEnd())
            return std::nullopt;
        const char c = peek();
        if (c == '"' || c == '\'')
            return quotedString(c);
        const qsizetype start = m_at;
        while (!atEnd() && isUnquotedCharacter(peek()))
            ++m_at;
        if (m_at == start)
            return std::nullopt;
        return m_text.sliced(start, m_at - start).toByteArray();
    }

    std::optional<QByteArray> quotedString(char quote)
    {
        ++m_at;
        QString text;
        qsizetype plainStart = m_at;
        // Plain stretches are decoded whole, from plainStart to the current position, so a UTF-8
        // character of several bytes is not torn apart. Each escape flushes the stretch before it
        // and moves plainStart behind itself.
        auto flushPlain
            = [&] { text += QString::fromUtf8(m_text.sliced(plainStart, m_at - plainStart)); };
        while (!atEnd()) {
            const char c = peek();
            if (c == quote) {
                flushPlain();
                ++m_at;
                return text.toUtf8();
            }
            if (c != '\\') {
                ++m_at;
                continue;
            }
            flushPlain();
            ++m_at;
            if (atEnd())
                return std::nullopt;
            const char escaped = peek();
            ++m_at;
            switch (escaped) {
            case 'a':
                text += u'\a';
                break;
            case 'b':
                text += u'\b';
                break;
            case 'f':
                text += u'\f';
                break;
            case 'n':
                text += u'\n';
                break;
            case 'r':
                text += u'\r';
                break;
            case 't':
                text += u'\t';
                break;
            case 'v':
                text += u'\v';
                break;
            case 'U': {
                int code = 0;
                for (int i = 0; i < 4 && !atEnd() && hexValue(peek()) >= 0; ++i, ++m_at)
                    code = code * 16 + hexValue(peek());
                // One UTF-16 unit, which may be half of a surrogate pair. The text is gathered as
                // UTF-16 so that two such escapes in a row join into one character before
                // toUtf8().
                text += QChar(char16_t(code));
                break;
            }
            default:
                if (escaped >= '0' && escaped <= '7') {
                    int code = escaped - '0';
                    // At most three octal digits in all: “\101” is 1 * 64 + 0 * 8 + 1 = 65, an
                    // “A”, and a fourth digit is plain text.
                    for (int i = 1; i < 3 && !atEnd() && peek() >= '0' && peek() <= '7';
                         ++i, ++m_at)
                        code = code * 8 + (peek() - '0');
                    text += QChar(char16_t(code));
                } else {
                    // Any other escaped character stands for itself (\", \', \\ among them).
                    text += QString::fromUtf8(&escaped, 1);
                }
                break;
            }
            plainStart = m_at;
        }
        return std::nullopt;
    }

    QByteArrayView m_text;
    qsizetype m_at = 0;
};

PlistPointer parsePropertyList(const QByteArray &bytes)
{
    // The upper limit is there because libplist takes the length as 32 bits.
    if (bytes.isEmpty() || bytes.size() > qsizetype(std::numeric_limits<uint32_t>::max()))
        return nullptr;
    const std::optional<QByteArray> text = asUTF8(bytes);
    if (!text || text->isEmpty())
        return nullptr;
    plist_t parsed = nullptr;
    parseAnyFormat(&plist_from_memory, text->constData(), uint32_t(text->size()), &parsed);
    if (parsed)
        return PlistPointer(parsed);
    // A list that starts as a binary one is not text, so it gets no second try as OpenStep.
    if (startsWith(*text, "bplist"))
        return nullptr;
    return OpenStepReader(*text).read();
}

} // namespace

std::optional<QString> InfoPlistReader::jvmVersion(const QByteArray &bytes)
{
    // The root owns the nodes and the text looked up below, so it has to live until the QString
    // has been made from them. Each node's type is checked before it is used as a dictionary or a
    // string.
    const PlistPointer root = parsePropertyList(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    plist_t javaVM = plist_dict_get_item(root.get(), "JavaVM");
    if (!javaVM || plist_get_node_type(javaVM) != PLIST_DICT)
        return std::nullopt;
    plist_t version = plist_dict_get_item(javaVM, "JVMVersion");
    if (!version || plist_get_node_type(version) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *text = plist_get_string_ptr(version, &length);
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text, qsizetype(length));
}

std::optional<JDKInfo> InfoPlistReader::read(const QUrl &infoPlist, const QUrl &home) const
{
    QByteArray bytes;
    try {
        bytes = fs->readData(infoPlist);
    } catch (...) {
        return std::nullopt;
    }
    const std::optional<QString> version = jvmVersion(bytes);
    if (!version)
        return std::nullopt;
    JDKInfo jdk { *version, QString(), QString(), home };
    // A text from which no major version can be read does not count as a JDK.
    if (!jdk.majorVersion())
        return std::nullopt;
    return jdk;
}

} // namespace qora
