/*
 * Compares labels with what they really paint and with Qt's own answers instead of stored sizes.
 * The bullet tests read the text and the accessible name, then grab the widget and look for ink in
 * bands computed from its font metrics. The wrapping test copies each label's settings into a
 * plain QLabel and demands equal size hints and heights through font and text changes. The twin
 * takes its values from the label, so it has to be updated after the label at each step.
 */
#include "QORAEngine/Views/Common/Controls.h"

#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QAccessible>
#include <QImage>
#include <QLabel>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace qora {
namespace {

TEST(BulletLabel, the_sign_and_the_item_are_one_text_for_the_reader_and_the_copy)
{
    // The angle brackets, the ampersand and the quotes mean something in HTML; they must still
    // come out literally in the shown text and in the accessible name.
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
    // The image must not be empty, and its last pixel must be free of ink. Left and top are inside
    // the rectangle, right and bottom are not, and nothing is clipped to the image. An empty
    // rectangle gives false.
    const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (image.pixel(x, y) != background)
                return true;
    return false;
}

TEST(BulletLabel, wrapped_lines_hang_after_the_sign_in_the_labels_own_font)
{
    // Two text styles, so that the expected indent follows each label's own font and not one fixed
    // width.
    for (const Theme::TextStyle style : { Theme::TextStyle::callout, Theme::TextStyle::title2 }) {
        SCOPED_TRACE(int(style));
        BulletLabel label(QStringLiteral("The app never identifies you and never records your IP "
                                         "address, and this item is long enough to wrap."));
        Theme::setTextStyle(&label, style);
        // The width is fixed before the size is adjusted, so that the height is that of the text
        // wrapped at 220 pixels.
        label.setFixedWidth(220);
        label.adjustSize();
        label.show();
        const QImage image = label.grab().toImage();
        const QFontMetrics metrics(label.font());
        const int indent = metrics.horizontalAdvance(QChar(0x2022)) + BulletLabel::signSpacing;
        const int firstLine = metrics.lineSpacing();

        // On a single line the band under the sign would be blank anyway and the next check would
        // prove nothing, so the test stops here.
        ASSERT_GE(image.height(), 2 * firstLine) << "the item wraps";
        EXPECT_TRUE(inkIn(image, 0, indent - 2, 0, firstLine)) << "the sign on the first line";
        // Two pixels are left out at the right and at the top, so that soft glyph edges of the
        // item or of the first line do not count as ink under the sign.
        EXPECT_FALSE(inkIn(image, 0, indent - 2, firstLine + 2, image.height()))
            << "nothing under the sign";
        EXPECT_TRUE(inkIn(
            image, indent, indent + metrics.averageCharWidth() * 2, firstLine + 2, image.height()))
            << "the next lines start at the indent";
    }
}

// A plain QLabel set up like `label`: the one whose answers a wrapped label must give.
void copyInto(QLabel &twin, const QLabel &label)
{
    // The format goes in first and the text last, so that the twin reads the same string in the
    // same way and lays it out with every other setting in place.
    twin.setTextFormat(label.textFormat());
    twin.setWordWrap(label.wordWrap());
    twin.setTextInteractionFlags(label.textInteractionFlags());
    twin.setFont(label.font());
    twin.setContentsMargins(label.contentsMargins());
    twin.setMargin(label.margin());
    twin.setIndent(label.indent());
    twin.setAlignment(label.alignment());
    twin.setMinimumSize(label.minimumSize());
    twin.setText(label.text());
}

TEST(WrappingLabel, gives_a_plain_labels_answers_at_every_width_and_after_each_change)
{
    const QString longText = QStringLiteral(
        "Java is installed, but JAVA_HOME is not set in a fresh login shell, so tools that read "
        "it (Gradle, Maven, IDEs) cannot find your JDK at /Library/Java/JavaVirtualMachines.");
    struct Case {
        const char *name;
        std::function<WrappingLabel *()> make;
    };
    // Each maker returns a new label without a parent; the loop below owns it.
    const Case cases[] = {
        { "selectable plain text", [&] { return new SelectableLabel(longText); } },
        { "a formatted text with code and a link",
            [&] {
                return new FormattedLabel(QStringLiteral("Set `JAVA_HOME` in `~/.zprofile`; see "
                                                         "[the article](https://example.com/a)."));
            } },
        { "a bullet with its hanging indent", [&] { return new BulletLabel(longText); } },
        { "plain text that is not selectable",
            [&] {
                auto *label = new WrappingLabel;
                label->setTextFormat(Qt::PlainText);
                label->setText(longText);
                return label;
            } },
        { "margins, an indent and a minimum width",
            [&] {
                auto *label = new SelectableLabel(longText);
                label->setContentsMargins(3, 5, 7, 2);
                label->setMargin(4);
                label->setIndent(6);
                label->setMinimumWidth(90);
                label->setAlignment(Qt::AlignRight | Qt::AlignBottom);
                return label;
            } },
        { "one word", [&] { return new SelectableLabel(QStringLiteral("Done")); } },
        { "no text", [&] { return new SelectableLabel(QString()); } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<WrappingLabel> label(c.make());
        Theme::setTextStyle(label.get(), Theme::TextStyle::body);
        QLabel twin;
        copyInto(twin, *label);
        EXPECT_EQ(label->sizeHint(), twin.sizeHint());
        EXPECT_EQ(label->minimumSizeHint(), twin.minimumSizeHint());
        // In the order a layout asks, with repeats, and again after the font changes.
        for (int round = 0; round < 2; ++round) {
            // 656 and 288 come back after other widths, so a height remembered for the wrong width
            // would show. 0 and 1 leave no room for a word, and QWIDGETSIZE_MAX is the widest a
            // widget can be.
            for (const int width : { 656, 288, 123, 656, 0, 1, 40, 288, 2000, QWIDGETSIZE_MAX })
                EXPECT_EQ(label->heightForWidth(width), twin.heightForWidth(width)) << width;
            // The second round asks for the same widths in the new font, where a height kept from
            // the old one would differ.
            Theme::setTextStyle(label.get(), Theme::TextStyle::largeTitle, QFont::DemiBold);
            twin.setFont(label->font());
            twin.setText(label->text()); // a bullet renders its indent in the new font
            EXPECT_EQ(label->sizeHint(), twin.sizeHint());
            EXPECT_EQ(label->minimumSizeHint(), twin.minimumSizeHint());
        }
        // A new text is measured anew.
        label->setText(QStringLiteral("Short now."));
        twin.setText(label->text());
        // Both 656 and 40 were asked for the former text, so an answer kept from it can show here.
        EXPECT_EQ(label->heightForWidth(656), twin.heightForWidth(656));
        EXPECT_EQ(label->sizeHint(), twin.sizeHint());
        EXPECT_EQ(label->heightForWidth(40), twin.heightForWidth(40));
    }
}

} // namespace
} // namespace qora
