#include "QORAEngine/Services/Process/TerminalEscapes.h"

#include <cstring>

namespace qora {

namespace {

constexpr char escape = '\x1b';
constexpr char bell = '\x07';

bool isIntermediate(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x2f;
}

// Where the sequence that starts with the ESC at `at` ends (one past its last byte).
qsizetype sequenceEnd(QByteArrayView line, qsizetype at)
{
    const qsizetype size = line.size();
    qsizetype i = at + 1;
    if (i >= size)
        return size;
    const unsigned char kind = static_cast<unsigned char>(line[i]);
    if (kind == '[') {
        // Parameters and intermediates, then one final byte. Any other byte cuts the sequence
        // short and stays in the text.
        for (++i; i < size; ++i) {
            const unsigned char byte = static_cast<unsigned char>(line[i]);
            if (byte >= 0x40 && byte <= 0x7e)
                return i + 1;
            if (byte < 0x20 || byte > 0x3f)
                return i;
        }
        return size;
    }
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {
        // A string up to BEL (OSC's other terminator) or the string terminator ESC "\".
        for (++i; i < size; ++i) {
            if (line[i] == bell && kind == ']')
                return i + 1;
            if (line[i] == escape && i + 1 < size && line[i + 1] == '\\')
                return i + 2;
        }
        return size;
    }
    while (i < size && isIntermediate(static_cast<unsigned char>(line[i])))
        ++i;
    if (i < size && static_cast<unsigned char>(line[i]) >= 0x30
        && static_cast<unsigned char>(line[i]) <= 0x7e)
        return i + 1;
    return i;
}

} // namespace

QByteArrayView withoutTerminalEscapes(QByteArrayView line, QByteArray &storage)
{
    const char *const data = line.data();
    const qsizetype size = line.size();
    const void *first = size > 0 ? std::memchr(data, escape, std::size_t(size)) : nullptr;
    if (!first)
        return line;

    storage.clear();
    storage.reserve(size);
    qsizetype from = 0;
    qsizetype at = static_cast<const char *>(first) - data;
    while (true) {
        storage.append(line.sliced(from, at - from));
        from = sequenceEnd(line, at);
        if (from >= size)
            break;
        const void *next = std::memchr(data + from, escape, std::size_t(size - from));
        if (!next) {
            storage.append(line.sliced(from));
            break;
        }
        at = static_cast<const char *>(next) - data;
    }
    return storage;
}

} // namespace qora
