/*
 * Makes two passes over the elements: the first checks the types and adds up the length, the
 * second appends headers and data, because the total stands ahead of the first element.
 */
#include "tools/AppIcon/IcnsFile.h"

#include <QtEndian>

#include <limits>
#include <stdexcept>

namespace qora {

namespace {

constexpr qsizetype headerSize = 8;

void appendHeader(QByteArray &file, QByteArrayView type, qsizetype length)
{
    if (length > std::numeric_limits<quint32>::max())
        throw std::invalid_argument("an icns file holds at most 4 GB");
    file.append(type);
    char bigEndian[4];
    qToBigEndian(static_cast<quint32>(length), bigEndian);
    file.append(bigEndian, sizeof bigEndian);
}

} // namespace

QByteArray icnsFile(const QList<IcnsElement> &elements)
{
    qsizetype length = headerSize;
    for (const IcnsElement &element : elements) {
        if (element.type.size() != 4)
            throw std::invalid_argument("an icns element type has four characters");
        // Elements of 100 and 50 bytes make 8 + 108 + 58 = 174, the length the file's own header
        // states.
        length += headerSize + element.data.size();
    }
    QByteArray file;
    file.reserve(length);
    appendHeader(file, "icns", length);
    for (const IcnsElement &element : elements) {
        appendHeader(file, element.type, headerSize + element.data.size());
        file.append(element.data);
    }
    return file;
}

} // namespace qora
