#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

#include <optional>

namespace qora {

/// One image of a Mac application icon: the size in points it serves, at which scale, and the
/// icns element type that carries it as PNG.
struct IconSetImage {
    int points = 0;
    int scale = 1;
    QByteArray icnsType;

    int pixels() const { return points * scale; }
};

/// Every image a Mac asks of an application icon: 16, 32, 128, 256 and 512 points, each at @1x
/// and @2x (16 to 1024 pixels).
const QList<IconSetImage> &macIconSet();

/// The SVG drawing rendered into a square of `pixels` by `pixels`, transparent where it draws
/// nothing; a null image when the bytes are no SVG drawing. Needs no application object.
QImage renderIcon(const QByteArray &svg, int pixels);

/// The .icns file of the SVG drawing: every image of macIconSet(), rendered at its own size (never
/// scaled from another) and stored as PNG. Nothing when the bytes are no SVG drawing.
std::optional<QByteArray> macIconFile(const QByteArray &svg);

} // namespace qora
