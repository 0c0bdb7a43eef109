/*
 * Builds screen frames with a title, an explanation, optional content and a footer link, then
 * checks their text, accessibility, links and layout. The layout tests show a frame at 720 by 700
 * and read the geometry of its parts, with short, tall or no content. The link tests collect the
 * opened URLs in a list, which has to exist before a link is activated. One test changes the
 * process-wide product configuration and puts it back.
 */
#include "QORAEngine/Views/Common/ScreenScaffold.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace qora {
namespace {

// Returns a widget without a parent for a scaffold to take in. A minimum height of 0 leaves the
// size to the label, while a large one forces content taller than the window. The fixed object
// name lets a test find the label again from the scaffold.
QWidget *contentWithLabel(const QString &text, int minimumHeight = 0)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel(text, content);
    label->setObjectName(QStringLiteral("content-label"));
    layout->addWidget(label);
    content->setMinimumHeight(minimumHeight);
    return content;
}

// Given to both the title and the explanation, so one string shows that only the explanation
// interprets Markdown.
const QString markdownLink
    = QStringLiteral("See [the guide](https://corbelle.com/java/java-home).");

TEST(ScreenScaffold, the_explainer_shows_a_link_by_its_label_and_the_title_shows_it_literally)
{
    test::OpenedURLs opened;
    ScreenScaffold scaffold(markdownLink, markdownLink, contentWithLabel(QStringLiteral("x")));

    EXPECT_EQ(scaffold.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(scaffold.titleLabel()->text(), markdownLink);
    EXPECT_EQ(test::shownText(scaffold.explainerLabel()), QStringLiteral("See the guide."));

    test::activateFirstLink(scaffold.explainerLabel());
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls.first(), QUrl(QStringLiteral("https://corbelle.com/java/java-home")));
}

TEST(ScreenScaffold, identifiers_are_set_only_when_given)
{
    // Null content is allowed: the frame then consists of its own texts and footer.
    ScreenScaffold bare(QStringLiteral("T"), QStringLiteral("E"), nullptr);
    EXPECT_TRUE(bare.titleLabel()->objectName().isEmpty());
    EXPECT_TRUE(bare.explainerLabel()->objectName().isEmpty());

    ScreenScaffold named(QStringLiteral("T"), QStringLiteral("E"), nullptr,
        { .title = QStringLiteral("diagnose-headline"),
            .explainer = QStringLiteral("diagnose-detail") });
    EXPECT_EQ(named.findChild<QLabel *>(QStringLiteral("diagnose-headline")), named.titleLabel());
    EXPECT_EQ(named.findChild<QLabel *>(QStringLiteral("diagnose-detail")),
        static_cast<QLabel *>(named.explainerLabel()));
}

TEST(ScreenScaffold, the_headline_is_a_heading_and_the_explanation_is_text)
{
    ScreenScaffold scaffold(
        QStringLiteral("Veltrim for Java"), QStringLiteral("Diagnose *and* fix."), nullptr);
    QAccessibleInterface *title = QAccessible::queryAccessibleInterface(scaffold.titleLabel());
    QAccessibleInterface *explainer
        = QAccessible::queryAccessibleInterface(scaffold.explainerLabel());
    ASSERT_NE(title, nullptr);
    ASSERT_NE(explainer, nullptr);
    EXPECT_EQ(title->role(), QAccessible::Heading);
    EXPECT_EQ(title->text(QAccessible::Name), QStringLiteral("Veltrim for Java"));
    EXPECT_EQ(explainer->role(), QAccessible::StaticText);
    // The accessible name is the text as shown, without the asterisks of the Markdown source.
    EXPECT_EQ(explainer->text(QAccessible::Name), QStringLiteral("Diagnose and fix."));
}

TEST(ScreenScaffold, the_footer_opens_the_current_products_article_each_time)
{
    test::OpenedURLs opened;
    ScreenScaffold scaffold(QStringLiteral("T"), QStringLiteral("E"), nullptr);
    ASSERT_EQ(scaffold.footerLink()->text(), QStringLiteral("Read the article on Corbelle"));

    QTest::mouseClick(scaffold.footerLink(), Qt::LeftButton);
    // Switching the product between two clicks on the same scaffold shows that the address is
    // looked up at click time. One stored at construction would open the first article twice.
    ProductConfig other = ProductConfig::java();
    other.urls.javaUnableToLocate = QUrl(QStringLiteral("https://other.example/unable"));
    ProductConfig::setCurrent(other);
    QTest::mouseClick(scaffold.footerLink(), Qt::LeftButton);
    // Restored before the ASSERT below, which would otherwise leave the test early with the
    // changed product still in force for later tests.
    ProductConfig::setCurrent(ProductConfig::java());

    ASSERT_EQ(opened.urls.size(), 2);
    EXPECT_EQ(opened.urls[0], ProductConfig::java().urls.javaUnableToLocate);
    EXPECT_EQ(opened.urls[1], QUrl(QStringLiteral("https://other.example/unable")));
}

TEST(ScreenScaffold, the_footer_sits_at_the_bottom_under_short_content_and_below_tall_content)
{
    ScreenScaffold shortFrame(
        QStringLiteral("T"), QStringLiteral("E"), contentWithLabel(QStringLiteral("short")));
    shortFrame.resize(720, 700);
    shortFrame.show();
    const QRect shortFooter = shortFrame.footerLink()->geometry();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a padding of
    // 20, the footer's last row would be 679.
    EXPECT_EQ(shortFooter.bottom(), 700 - ScreenScaffold::padding - 1);
    EXPECT_EQ(shortFooter.left(), ScreenScaffold::padding);

    ScreenScaffold tallFrame(
        QStringLiteral("T"), QStringLiteral("E"), contentWithLabel(QStringLiteral("tall"), 900));
    tallFrame.resize(720, 700);
    tallFrame.show();
    // The content's minimum height of 900 outweighs the 700 asked for, so the frame grows instead
    // of squeezing the content or laying the footer over it.
    EXPECT_GE(tallFrame.height(), 900);
    EXPECT_GT(tallFrame.footerLink()->geometry().top(), tallFrame.content()->geometry().bottom());
}

TEST(ScreenScaffold, long_texts_wrap_onto_more_lines_instead_of_being_cut)
{
    // 80 words make 399 characters, far more than one line of this width can hold.
    const QString longText = QStringLiteral("Word ").repeated(80).trimmed();
    ScreenScaffold scaffold(longText, longText, nullptr);
    scaffold.resize(720, 700);
    scaffold.show();

    // The cast gives the braced list a single element type.
    for (QLabel *label :
        { scaffold.titleLabel(), static_cast<QLabel *>(scaffold.explainerLabel()) }) {
        EXPECT_TRUE(label->wordWrap());
        EXPECT_LE(label->width(), 720 - 2 * ScreenScaffold::padding);
        // Wrapping alone isn't enough: the layout must also grant the height, here at least three
        // lines, or the text would be cut off.
        EXPECT_GE(label->height(), 3 * label->fontMetrics().lineSpacing());
    }
    EXPECT_GT(
        scaffold.explainerLabel()->geometry().top(), scaffold.titleLabel()->geometry().bottom());
}

TEST(ScreenScaffold, every_text_inside_the_frame_is_selectable)
{
    ScreenScaffold scaffold(QStringLiteral("T"), QStringLiteral("`/usr/bin/java`"),
        contentWithLabel(QStringLiteral("in the content")));
    // contentWithLabel() makes a plain QLabel, which can't be selected by default, so this one
    // shows that selection also reaches labels the scaffold didn't create.
    const auto *contentLabel = scaffold.findChild<QLabel *>(QStringLiteral("content-label"));
    ASSERT_NE(contentLabel, nullptr);
    const QList<const QLabel *> labels { scaffold.titleLabel(), scaffold.explainerLabel(),
        contentLabel };
    for (const QLabel *label : labels) {
        EXPECT_TRUE(label->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
        // QLabel switches itself to click focus when it becomes selectable by mouse, so the policy
        // has to be reset after the flags are set.
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus) << label->text().toStdString();
    }
}

} // namespace
} // namespace qora
