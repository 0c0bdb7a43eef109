/*
 * Turns one SVG drawing into a Mac icon: macIconFile() walks the table of macIconSet(), has
 * renderIcon() draw each entry, encodes the result as PNG and passes the collected elements to
 * icnsFile(). One image that fails gives up the whole icon.
 */
#include "tools/AppIcon/IconSet.h"

#include "tools/AppIcon/IcnsFile.h"

#include <QBuffer>
#include <QPainter>
#include <QSvgRenderer>

namespace qora {

const QList<IconSetImage> &macIconSet()
{
    // The images of an iconset (icon_16x16.png, icon_16x16@2x.png, … icon_512x512@2x.png), each
    // with the icns type that holds it as PNG.
    static const QList<IconSetImage> images {
        { 16, 1, "icp4" },
        { 16, 2, "ic11" },
        { 32, 1, "icp5" },
        { 32, 2, "ic12" },
        { 128, 1, "ic07" },
        { 128, 2, "ic13" },
        { 256, 1, "ic08" },
        { 256, 2, "ic14" },
        { 512, 1, "ic09" },
        { 512, 2, "ic10" },
    };
    return images;
}

QImage renderIcon(const QByteArray &svg, int pixels)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid() || pixels <= 0)
        return {};
    // A drawing of 200 by 100 fills 32 by 16 of a 32-pixel square instead of being stretched.
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, which would show wherever the drawing paints
    // nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    renderer.render(&painter, QRectF(0, 0, pixels, pixels));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

std::optional<QByteArray> macIconFile(const QByteArray &svg)
{
    QList<IcnsElement> elements;
    for (const IconSetImage &entry : macIconSet()) {
        // Equal pixel sizes are still drawn once per entry: 16@2x and 32@1x both give 32 pixels,
        // stored as ic11 and icp5.
        const QImage image = renderIcon(svg, entry.pixels());
        if (image.isNull())
            return std::nullopt;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            return std::nullopt;
        elements.append({ entry.icnsType, png });
    }
    return icnsFile(elements);
}

} // namespace qora
