#pragma once

#include <QByteArray>
#include <QList>

namespace qora {

/// One element of an icns container: its four-character type (which size and format it holds)
/// and its data, PNG bytes for the types a current Mac reads.
struct IcnsElement {
    QByteArray type;
    QByteArray data;
};

/// The icns container of `elements`, in their order: the magic "icns" and the whole file's
/// length, then each element as its type, its length (with its own 8-byte header) and its data.
/// Lengths are 32-bit big-endian. Throws std::invalid_argument for a type that is not four bytes
/// long or a file that would not fit in 4 GB.
QByteArray icnsFile(const QList<IcnsElement> &elements);

} // namespace qora
