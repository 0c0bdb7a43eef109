// make-icns <drawing.svg> <AppIcon.icns>: the Mac application icon of the drawing, every size a
// Mac asks for. Run by the build; writes the file whole or not at all.
#include "tools/AppIcon/IconSet.h"

#include <QFile>

#include <cstdio>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "make-icns: %s\n", message.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 3)
        return fail(QStringLiteral("usage: make-icns <drawing.svg> <AppIcon.icns>"));
    const QString source = QString::fromLocal8Bit(argv[1]);
    const QString target = QString::fromLocal8Bit(argv[2]);

    QFile svg(source);
    if (!svg.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read %1: %2").arg(source, svg.errorString()));
    const std::optional<QByteArray> icns = qora::macIconFile(svg.readAll());
    if (!icns)
        return fail(QStringLiteral("%1 is no SVG drawing").arg(source));

    // A half-written icon must not pass for a built one: write beside it, then rename.
    const QString partial = target + QStringLiteral(".partial");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(*icns) != icns->size()
        || !out.flush()) {
        const QString error = out.errorString();
        out.remove();
        return fail(QStringLiteral("cannot write %1: %2").arg(partial, error));
    }
    out.close();
    // Replaces the icon of an earlier build in one step (QFile::rename will not replace).
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData())
        != 0) {
        QFile::remove(partial);
        return fail(QStringLiteral("cannot move %1 to %2").arg(partial, target));
    }
    return 0;
}
