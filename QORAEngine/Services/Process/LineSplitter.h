#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

namespace qora {

/**
 * Cuts a byte stream of UTF-8 text into lines as it arrives. Lines end at LF, CR, CR LF, NEL,
 * U+2028 or U+2029; the line end is not part of the line and empty lines are dropped. The stream is
 * cut at the LF and CR bytes first and each piece is decoded whole, so a character split across two
 * reads is decoded whole and an invalid or cut-short sequence (shown as U+FFFD) never swallows a
 * line end, wherever the reads happen to end. The terminal's colour and cursor sequences are
 * dropped from every line (withoutTerminalEscapes), so the log shows a tool's words, not its codes.
 * Not thread-safe: one reader owns it.
 */
class LineSplitter {
public:
    /// The lines that `chunk` completes.
    QStringList feed(QByteArrayView chunk);
    /// At the end of the stream: the last line when it had no line end.
    QStringList finish();

private:
    void appendLines(QByteArrayView piece, QStringList &lines) const;

    QByteArray m_pending; // the bytes after the last LF or CR
};

} // namespace qora
