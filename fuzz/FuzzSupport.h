#pragma once

// Shared by the libFuzzer targets: each reads its input as outside text or bytes, runs one reader
// of the engine on it and checks what must hold for every input. A broken property aborts, which
// libFuzzer reports like a crash and keeps the input.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qora::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline void require(bool holds, const char *property)
{
    if (holds)
        return;
    std::fprintf(stderr, "property broken: %s\n", property);
    std::abort();
}

inline bool isSpaceOrTab(QChar c)
{
    return c == u' ' || c == u'\t';
}

inline bool hasLineBreak(const QString &line)
{
    for (QChar c : line) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace qora::fuzz
