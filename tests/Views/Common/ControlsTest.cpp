/*
 * Checks a bullet label first as text, where sign and item must read as one string, and then as
 * pixels, where wrapped lines must start to the right of the sign. The pixel test searches a
 * grabbed image for ink in strips measured with the label's own font, so it holds for different
 * text styles.
 */
#include "QORAEngine/Views/Common/Controls.h"

#include "QORAEngine/Views/Common/Theme.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QAccessible>
#include <QImage>

#include <gtest/gtest.h>

namespace qora {
namespace {

TEST(BulletLabel, the_sign_and_the_item_are_one_text_for_the_reader_and_the_copy)
{
    // Angle brackets, the ampersand and quotes would change or vanish if the item were read as
    // markup.
    const QString item = QStringLiteral("Usage events are <anonymous> & \"short\".");
    BulletLabel label(item);

    EXPECT_EQ(label.item(), item);
    EXPECT_EQ(test::shownText(&label), QStringLiteral("\u2022 ") + item);
    QAccessibleInterface *node = QAccessible::queryAccessibleInterface(&label);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->text(QAccessible::Name), QStringLiteral("\u2022 ") + item);
    EXPECT_TRUE(label.textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

// Whether any pixel of the rectangle differs from the background (the bottom-right pixel).
bool inkIn(const QImage &image, int left, int right, int top, int bottom)
{
    // Relies on the bottom-right pixel being blank. The right and bottom limits are exclusive, so
    // the image's height may be passed as bottom.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

TEST(BulletLabel, wrapped_lines_hang_after_the_sign_in_the_labels_own_font)
{
    for (const Theme::TextStyle style : { Theme::TextStyle::callout, Theme::TextStyle::title2 }) {
        SCOPED_TRACE(int(style));
        BulletLabel label(QStringLiteral("The app never identifies you and never records your IP "
                                         "address, and this item is long enough to wrap."));
        Theme::setTextStyle(&label, style);
        label.setFixedWidth(220);
        label.adjustSize();
        label.show();
        const QImage image = label.grab().toImage();
        const QFontMetrics metrics(label.font());
        // Where the item's text begins: the sign's width plus the gap after it.
        const int indent = metrics.horizontalAdvance(QChar(0x2022)) + BulletLabel::signSpacing;
        const int firstLine = metrics.lineSpacing();

        ASSERT_GE(image.height(), 2 * firstLine) << "the item wraps";
        EXPECT_TRUE(inkIn(image, 0, indent - 2, 0, firstLine)) << "the sign on the first line";
        // The two pixels left out at each edge keep ink from the neighbouring text out of the
        // strip.
        EXPECT_FALSE(inkIn(image, 0, indent - 2, firstLine + 2, image.height()))
            << "nothing under the sign";
        EXPECT_TRUE(inkIn(
            image, indent, indent + metrics.averageCharWidth() * 2, firstLine + 2, image.height()))
            << "the next lines start at the indent";
    }
}

} // namespace
} // namespace qora
