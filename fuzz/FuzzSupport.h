#pragma once

// Shared by the libFuzzer targets: each reads its input as outside text or bytes, runs one reader
// of the engine on it and checks what must hold for every input. A broken property aborts, which
// libFuzzer reports like a crash and keeps the input.

#include "QORAEngine/Services/Probes/ProbeText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Whether `text` has no line end of any kind (LF, CR, VT, FF, NEL, U+2028, U+2029).
inline bool isOneLine(const QString &text)
{
    return text.isEmpty() || splitIntoLines(text) == QStringList { text };
}

} // namespace qora::fuzz
