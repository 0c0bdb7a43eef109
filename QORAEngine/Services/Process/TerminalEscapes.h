#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace qora {

/**
 * One line of a tool's output without the terminal's control sequences: colours and cursor
 * movements (CSI, ESC "[" … final byte), window titles and links (OSC, ESC "]" … BEL or ESC "\",
 * and the other string sequences DCS, SOS, PM and APC) and the two- and three-byte ESC sequences
 * (ESC "(" "B", ESC "7", …). Everything else stays as it was. A line without an ESC byte is
 * returned as it is, found with one memchr; otherwise the cleaned bytes are built in `storage` and
 * a view of them is returned. A sequence that the line cuts short is dropped up to the line's end.
 * Pure and thread-safe.
 */
QByteArrayView withoutTerminalEscapes(QByteArrayView line, QByteArray &storage);

} // namespace qora
