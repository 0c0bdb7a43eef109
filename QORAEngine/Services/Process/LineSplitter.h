#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace qora {

/**
 * Cuts a byte stream of UTF-8 text into lines as it arrives. Lines end at LF, CR, CR LF, NEL,
 * U+2028 or U+2029; the line end is not part of the line and empty lines are dropped. A character
 * split across two chunks is decoded whole; invalid bytes become U+FFFD. Not thread-safe: one
 * reader owns it.
 */
class LineSplitter {
public:
    /// The lines that `chunk` completes.
    QStringList feed(QByteArrayView chunk);
    /// At the end of the stream: the last line when it had no line end (an unfinished character
    /// becomes U+FFFD).
    QStringList finish();

private:
    QStringList split(const QString &text);

    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_pending;
};

} // namespace qora
