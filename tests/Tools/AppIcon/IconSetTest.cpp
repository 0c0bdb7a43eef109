/*
 * Tests the application icon from the built file back to the code and the tool that write such
 * files. The built icns is taken apart by a reader kept separate from the writer, and its images
 * are compared with the window icon. The container layout is checked byte by byte on small inputs.
 * The command-line tool is run as a real process, and its output must equal the built file, which
 * ties both halves together.
 */
#include "tools/AppIcon/IconSet.h"
#include "tools/AppIcon/IcnsFile.h"

#include "Veltrim_for_Java/VeltrimApp.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace qora {
namespace {

// What a Mac reads from an application's icns: the PNG element types and their pixel sizes, 16
// to 512 points at @1x and @2x.
struct ExpectedImage {
    const char *type;
    int pixels;
};
constexpr ExpectedImage macIconImages[] = {
    { "icp4", 16 }, { "ic11", 32 }, // 16 points @2x
    { "icp5", 32 }, { "ic12", 64 }, // 32 points @2x
    { "ic07", 128 }, { "ic13", 256 }, // 128 points @2x
    { "ic08", 256 }, { "ic14", 512 }, // 256 points @2x
    { "ic09", 512 }, { "ic10", 1024 }, // 512 points @2x
};

// Reads an icns container back, independently of the writer: nothing when the magic, a length or
// the end of the file does not add up.
std::optional<QList<IcnsElement>> readIcns(const QByteArray &file)
{
    // Reads four bytes without a bounds check; the size tests that come before each use keep it
    // inside the file.
    const auto lengthAt
        = [&file](qsizetype at) { return qFromBigEndian<quint32>(file.constData() + at); };
    // The size comes first because the other two conditions need eight bytes. The length in the
    // header counts the whole file, the header included.
    if (file.size() < 8 || file.first(4) != "icns" || lengthAt(4) != quint64(file.size()))
        return std::nullopt;
    QList<IcnsElement> elements;
    for (qsizetype at = 8; at < file.size();) {
        if (file.size() - at < 8)
            return std::nullopt;
        const quint32 length = lengthAt(at + 4);
        // An element's length includes its own 8-byte header. Below 8 the data size would be
        // negative, and 0 would keep the loop in place for ever; beyond the remaining bytes the
        // slice would run past the end. An element of length 12 at offset 8 has 4 bytes of data at
        // 16, and the next one starts at 20.
        if (length < 8 || length > quint64(file.size() - at))
            return std::nullopt;
        elements.append({ file.sliced(at, 4), file.sliced(at + 8, length - 8) });
        at += length;
    }
    return elements;
}

// A file that cannot be opened reads as empty, which readIcns() turns down for its size.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Counts only fully opaque pixels, so the half-transparent ones along a smoothed edge are left
// out.
double opaqueShare(const QImage &image)
{
    qsizetype opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) == 255;
    return double(opaque) / (image.width() * image.height());
}

// The largest difference of one colour channel between two images of the same size.
int largestDifference(const QImage &a, const QImage &b)
{
    // One common format makes the channels comparable whatever each image was stored as. The loops
    // run over the size of the first image, so the caller checks that the sizes agree.
    const QImage first = a.convertToFormat(QImage::Format_ARGB32);
    const QImage second = b.convertToFormat(QImage::Format_ARGB32);
    int largest = 0;
    for (int y = 0; y < first.height(); ++y) {
        for (int x = 0; x < first.width(); ++x) {
            const QRgb p = first.pixel(x, y);
            const QRgb q = second.pixel(x, y);
            largest
                = std::max({ largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q)) });
        }
    }
    return largest;
}

TEST(AppIconSet, the_built_icns_holds_every_size_a_mac_asks_for_drawn_from_the_window_icon)
{
    const std::optional<QList<IcnsElement>> elements = readIcns(readFile(VLT_BUNDLE_ICON_FILE));
    ASSERT_TRUE(elements) << VLT_BUNDLE_ICON_FILE << " is no icns container";
    ASSERT_EQ(elements->size(), std::size(macIconImages));

    QHash<QByteArray, QByteArray> pngs;
    for (const IcnsElement &element : *elements)
        pngs.insert(element.type, element.data);
    // A repeated type would overwrite its earlier entry and leave the hash smaller than the list.
    // Together with the count above and the lookups below, this also rules out a type that is not
    // in the table.
    EXPECT_EQ(pngs.size(), elements->size()) << "each type once";
    for (const ExpectedImage &expected : macIconImages) {
        SCOPED_TRACE(expected.type);
        ASSERT_TRUE(pngs.contains(expected.type));
        const QByteArray png = pngs.value(expected.type);
        ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n")) << "stored as PNG";
        const QImage image = QImage::fromData(png, "PNG");
        ASSERT_EQ(image.size(), QSize(expected.pixels, expected.pixels));
        ASSERT_TRUE(image.hasAlphaChannel());

        // The rounded tile with its margin: transparent corners, an opaque middle, and about
        // 62 % of the square covered, at every size.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(image.pixel(expected.pixels - 1, expected.pixels - 1)), 0);
        EXPECT_EQ(qAlpha(image.pixel(expected.pixels / 2, expected.pixels / 2)), 255);
        EXPECT_GT(opaqueShare(image), 0.5);
        EXPECT_LT(opaqueShare(image), 0.75);

        // The very drawing of the window icon at that size, not a second one.
        const QImage windowIcon = VeltrimApp::applicationIcon()
                                      .pixmap(QSize(expected.pixels, expected.pixels))
                                      .toImage();
        // Has to hold before the pixels are compared one by one.
        ASSERT_EQ(windowIcon.size(), image.size());
        // A channel may differ by up to 2 of its 255 levels, so the two need not match bit for
        // bit.
        EXPECT_LE(largestDifference(image, windowIcon), 2);
    }
}

TEST(AppIconSet, what_is_no_svg_drawing_gives_no_icon)
{
    // Nothing at all, plain text, and a tag that is never closed: both the renderer and the icon
    // writer have to turn each down without an image.
    for (const QByteArray &bytes : { QByteArray(), QByteArray("not a drawing"),
             QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"") }) {
        SCOPED_TRACE(bytes.toStdString());
        EXPECT_TRUE(renderIcon(bytes, 32).isNull());
        EXPECT_EQ(macIconFile(bytes), std::nullopt);
    }
}

TEST(IcnsFile, lays_out_the_magic_then_each_element_with_big_endian_lengths)
{
    const QByteArray file = icnsFile({ { "ic07", "PNG1" }, { "icp4", "" } });
    // The total 0x1c is 28: 8 for the file header, 12 for the first element with its 4 bytes of
    // data, and 8 for the empty one. The explicit size of 8 keeps the zero bytes, where a plain C
    // string would end.
    const QByteArray expected = QByteArray("icns\0\0\0\x1c", 8) + QByteArray("ic07\0\0\0\x0c", 8)
        + "PNG1" + QByteArray("icp4\0\0\0\x08", 8);
    EXPECT_EQ(file, expected);
    EXPECT_EQ(icnsFile({}), QByteArray("icns\0\0\0\x08", 8));
    // A type must be exactly four bytes; three and five are both refused.
    EXPECT_THROW(icnsFile({ { "ic7", "x" } }), std::invalid_argument);
    EXPECT_THROW(icnsFile({ { "ic07x", "x" } }), std::invalid_argument);
}

// Returns void because the ASSERT macros need that. A failed one ends this helper and marks the
// test as failed, but the test itself goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

struct ToolRun {
    // Stays -1 when the tool did not finish, which matches neither the 0 nor the 1 that the tests
    // expect.
    int exitCode = -1;
    QByteArray errors;
};

ToolRun makeIcns(const QString &source, const QString &target)
{
    QProcess tool;
    tool.start(QStringLiteral(VLT_MAKE_ICNS), { source, target });
    // Also false when the tool could not be started, so that case ends in the default result too.
    if (!tool.waitForFinished(60'000))
        return {};
    return { tool.exitCode(), tool.readAllStandardError() };
}

TEST(MakeIcns, writes_the_icon_whole_over_an_earlier_one_and_the_same_on_every_run)
{
    QTemporaryDir folder;
    const QString target = folder.filePath(QStringLiteral("AppIcon.icns"));
    writeFile(target, "the icon of an earlier build");

    const ToolRun run = makeIcns(QStringLiteral(VLT_APP_ICON_SVG), target);
    EXPECT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // Equality with the built icon shows that nothing of the earlier contents is left and that a
    // second run gives the same bytes.
    EXPECT_EQ(readFile(target), readFile(VLT_BUNDLE_ICON_FILE));
    // The target is the only file left, so a temporary one beside it would fail here.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList { "AppIcon.icns" });
}

TEST(MakeIcns, a_failed_run_says_why_and_leaves_the_earlier_icon_as_it_was)
{
    QTemporaryDir folder;
    const QString garbage = folder.filePath(QStringLiteral("garbage.svg"));
    writeFile(garbage, "<svg");
    const QString earlier = folder.filePath(QStringLiteral("earlier.icns"));
    writeFile(earlier, "the icon of an earlier build");

    struct Case {
        const char *name;
        QString source;
        QString target;
        const char *message;
    };
    // The first two cases fail on the drawing and aim at the existing icon; the last has a good
    // drawing but nowhere to write.
    const Case cases[] = {
        { "a missing drawing", folder.filePath(QStringLiteral("missing.svg")), earlier,
            "cannot read" },
        { "no SVG drawing", garbage, earlier, "is no SVG drawing" },
        { "a folder that does not exist", QStringLiteral(VLT_APP_ICON_SVG),
            folder.filePath(QStringLiteral("missing/AppIcon.icns")), "cannot write" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun run = makeIcns(c.source, c.target);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.errors.contains(c.message)) << run.errors.toStdString();
        EXPECT_FALSE(QFile::exists(c.target + QStringLiteral(".partial")));
    }
    // Checked once after all the cases, since two of them share this target.
    EXPECT_EQ(readFile(earlier), "the icon of an earlier build");
    // The tool must not create the missing folder either.
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("missing"))));
}

} // namespace
} // namespace qora
