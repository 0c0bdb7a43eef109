/*
 * Checks colours and fonts both as the theme states them and as the widgets draw them. The
 * contrast formula is tested on fixed pairs first, and the theme's list of colour pairs is then
 * held to it under a light and a dark palette. Another test builds real controls and reads their
 * text colour from the drawn pixels. The last two cover selection without focus and the pitch of
 * the code font. The palette belongs to the whole application, so it is changed through a scoped
 * object that puts it back.
 */
#include "QORAEngine/Views/Common/Theme.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Remediation/CodeLineList.h"
#include "QORAEngine/Views/Remediation/RemediationControls.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewTestSupport.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>

namespace qora {
namespace {

struct ContrastCase {
    QColor foreground;
    QColor background;
    double ratio;
};

TEST(Theme, contrast_ratios_follow_wcag_and_lay_translucent_text_over_its_background)
{
    // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: black and white give
    // 1.05 / 0.05 = 21 in either order, and a colour on itself gives 1. The translucent row has to
    // be blended first: black at alpha 128 over grey 239 leaves 239 * (1 - 128/255), about 119.
    // That grey has a luminance near 0.185 and its background one near 0.863, so the ratio is
    // 0.913 / 0.235, about 3.89.
    const ContrastCase cases[] = {
        { Qt::black, Qt::white, 21.0 },
        { Qt::white, Qt::black, 21.0 },
        { Qt::white, Qt::white, 1.0 },
        { QColor(119, 119, 119), Qt::white, 4.48 },
        // Half-strength black on the window, and the Mac's system blue there.
        { QColor(0, 0, 0, 128), QColor(239, 239, 239), 3.89 },
        { QColor(0, 122, 255), QColor(239, 239, 239), 3.49 },
        { Qt::white, QColor(0, 122, 255), 4.02 },
    };
    for (const ContrastCase &c : cases)
        EXPECT_NEAR(Theme::contrastRatio(c.foreground, c.background), c.ratio, 0.01)
            << c.foreground.name(QColor::HexArgb).toStdString() << " on "
            << c.background.name().toStdString();
}

// The Mac's dark appearance: dark window and text background, light text.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(50, 50, 50));
    palette.setColor(QPalette::Base, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, QColor(223, 223, 223));
    palette.setColor(QPalette::Text, QColor(223, 223, 223));
    palette.setColor(QPalette::Button, QColor(80, 80, 80));
    palette.setColor(QPalette::ButtonText, QColor(223, 223, 223));
    palette.setColor(QPalette::Midlight, QColor(95, 95, 95));
    return palette;
}

// Sets the application's palette for one scope. The old palette is saved in the initializer,
// before the body replaces it, and comes back even when a failed ASSERT leaves the test early.
class ScopedPalette {
public:
    explicit ScopedPalette(const QPalette &palette)
        : m_previous(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(m_previous); }

private:
    QPalette m_previous;
};

TEST(Theme, every_colour_a_screen_draws_reaches_its_contrast_on_its_background_light_and_dark)
{
    for (const bool dark : { false, true }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        const ScopedPalette palette(dark ? darkPalette() : QApplication::palette());
        // Asked for only after the palette is set, so that the colours are those of this
        // appearance.
        const QList<Theme::ColourPair> pairs = Theme::colourPairs();
        QStringList uses;
        for (const Theme::ColourPair &pair : pairs) {
            uses.append(pair.use);
            // Each pair states its own minimum, so a floor is checked too; a pair could otherwise
            // pass by asking for next to nothing.
            EXPECT_GE(pair.minimum, 3.0) << pair.use.toStdString();
            EXPECT_GE(Theme::contrastRatio(pair.foreground, pair.background), pair.minimum)
                << pair.use.toStdString();
        }
        // The loop above would also pass with an empty list. These names make sure that the uses
        // listed here are still among the pairs measured.
        for (const char *use :
            { "secondary text on the window", "link on the window", "prominent button label",
                "selected text", "added line in a code box", "selected row in a code box",
                "error text on the window", "✓ on the window", "✗ on the window",
                "text on the score card", "chosen segment outline", "text on the yellow tint" })
            EXPECT_TRUE(uses.contains(QString::fromUtf8(use))) << use;
    }
}

// Whether two colours are the same but for rounding.
bool sameColour(const QColor &a, const QColor &b, int tolerance = 3)
{
    // Each channel may be off by the tolerance on its own; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

QColor over(const QColor &top, const QColor &bottom)
{
    // Each channel is mixed as top * a + bottom * (1 - a), and the result is opaque. An alpha of 1
    // gives the top colour and 0 the bottom one.
    const qreal a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
        float(top.greenF() * a + bottom.greenF() * (1 - a)),
        float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

// One widget with the colour its text should have once drawn. The widget is not owned here.
struct DrawnCase {
    const char *name;
    QWidget *widget;
    QColor colour;
    qreal minimum = 4.5; // 3 for a mark whose meaning its text also says
    int tolerance = 3; // a mark's thin strokes are nowhere drawn at full strength
};

TEST(Theme, the_shared_controls_rows_and_marks_draw_in_the_themes_colours_at_their_contrast)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *link = new LinkButton(QStringLiteral("Read the article on Corbelle"),
        QUrl(QStringLiteral("https://corbelle.com/java")), &window);
    Theme::setTextStyle(link, Theme::TextStyle::footnote);
    auto *secondary
        = new FormattedLabel(QStringLiteral("Diagnose and fix common Mac setup errors."));
    Theme::setForeground(secondary, Theme::secondaryColor());
    auto *inlineLink = new FormattedLabel(
        QStringLiteral("[The guide to JAVA_HOME](https://corbelle.com/java/java-home)"));
    auto *prominent = new QPushButton(QStringLiteral("Continue"), &window);
    Theme::setButtonStyle(prominent, Theme::ButtonStyle::prominent, true);
    // A row of the diff box, an error text of a sheet, and the report's marks.
    auto *added = new CodeLineList;
    added->lineModel()->append(
        { QStringLiteral("+ export JAVA_HOME=$(/usr/libexec/java_home)") }, CodeLineTone::added);
    auto *codeBox = new CodeBox(added, &window);
    codeBox->setFixedSize(420, 40);
    QLabel *error = makeErrorText(&window);
    error->setText(QStringLiteral("Couldn't write file: the disk is full"));
    const auto mark = [&window](const QString &text, const QColor &colour) {
        auto *label = new QLabel(text, &window);
        Theme::setTextStyle(label, Theme::TextStyle::callout, QFont::Bold);
        Theme::setForeground(label, colour);
        return label;
    };
    // The window's colour is needed because the secondary colour may be translucent: what reaches
    // the screen is its blend with the window, and that is what the drawn text is compared with.
    const QColor windowColour = window.palette().color(QPalette::Window);
    const DrawnCase cases[] = {
        { "link button", link, Theme::linkColor() },
        { "secondary text", secondary, over(Theme::secondaryColor(), windowColour) },
        { "link inside a formatted text", inlineLink, Theme::linkColor() },
        { "prominent button", prominent, QColor(Qt::white) },
        { "added line in a code box", added, Theme::greenTextColor() },
        { "error text", error, Theme::redTextColor() },
        { "✓", mark(QStringLiteral("✓"), Theme::greenTextColor()), Theme::greenTextColor(), 3.0,
            12 },
        { "✗", mark(QStringLiteral("✗"), Theme::redTextColor()), Theme::redTextColor(), 3.0, 12 },
        { "→", mark(QStringLiteral("→"), Theme::linkColor()), Theme::linkColor(), 3.0, 12 },
    };
    // The list of code lines sits inside its box, so the box goes into the layout, while the
    // colour is read from the list itself.
    for (const DrawnCase &c : cases)
        layout->addWidget(c.widget == added ? codeBox : c.widget, 0, Qt::AlignLeft);
    window.show();
    // The pixels are read without running the event loop, so the pending layout requests are
    // delivered and the code lines laid out by hand first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    added->doItemsLayout();

    for (const DrawnCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QColor drawn = test::drawnTextColour(c.widget);
        EXPECT_TRUE(sameColour(drawn, c.colour, c.tolerance))
            << drawn.name().toStdString() << " instead of " << c.colour.name().toStdString();
        // Measured from the pixels as well: a mark may be off by up to 12 in a channel and still
        // pass the colour check, but it must keep its contrast.
        EXPECT_GE(test::drawnTextContrast(c.widget), c.minimum);
    }
}

TEST(Theme, selectable_labels_select_with_the_mouse_and_never_take_the_focus)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *button = new QPushButton(QStringLiteral("Diagnose Java"), &window);
    auto *first = new SelectableLabel(QStringLiteral("/Library/Java/JavaVirtualMachines"), &window);
    auto *second = new FormattedLabel(QStringLiteral("Run `java -version` in a new window."));
    layout->addWidget(button);
    layout->addWidget(first);
    layout->addWidget(second);
    layout->addStretch(1);
    window.resize(600, 200);
    window.show();
    QApplication::setActiveWindow(&window);
    // focusWidget() has nothing to report while no window of the application is active, so the
    // focus checks below depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();

    const int middle = first->height() / 2;
    // If the path wrapped, the middle of the label could fall between two lines and the drag would
    // not follow the text.
    ASSERT_LT(first->height(), 2 * first->fontMetrics().lineSpacing()) << "one line";
    QTest::mousePress(first, Qt::LeftButton, {}, QPoint(2, middle));
    QTest::mouseMove(first, QPoint(first->width() - 2, middle));
    QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(first->width() - 2, middle));
    EXPECT_TRUE(first->hasSelectedText());
    // The drag stops two pixels short of the edge and may miss the last characters, so any
    // beginning of the path will do.
    EXPECT_TRUE(
        QStringLiteral("/Library/Java/JavaVirtualMachines").startsWith(first->selectedText()))
        << first->selectedText().toStdString();
    EXPECT_EQ(QApplication::focusWidget(), button) << "the click left the focus where it was";

    QTest::mouseDClick(second, Qt::LeftButton, {}, QPoint(4, second->height() / 2));
    EXPECT_TRUE(second->hasSelectedText());
    EXPECT_FALSE(first->hasSelectedText()) << "one selection at a time";
    EXPECT_EQ(QApplication::focusWidget(), button);

    // The casts give the list a single element type; the two labels are of different classes.
    for (const QLabel *label :
        { static_cast<const QLabel *>(first), static_cast<const QLabel *>(second) }) {
        EXPECT_FALSE(label->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard))
            << "no caret";
        EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    }
}

// Some "monospace" fonts are not reported as fixed pitch (Noto Sans Mono); the code boxes use one
// that is wherever one is installed.
TEST(Theme, the_code_font_is_fixed_pitch_wherever_such_a_font_is_installed)
{
    const QFont code = Theme::codeFont();
    // The size is that of the caption style, whichever family was found.
    EXPECT_EQ(code.pixelSize(), Theme::font(Theme::TextStyle::caption).pixelSize());
    bool installed = false;
    for (const QString &family : QFontDatabase::families())
        installed = installed || QFontInfo(QFont(family)).fixedPitch();
    if (!installed) {
        // With no fixed-pitch family at all, the font must be the system's own choice for fixed
        // text. The checks below could not hold then, so the test ends here.
        EXPECT_EQ(QFontInfo(code).family(),
            QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
        return;
    }
    EXPECT_TRUE(QFontInfo(code).fixedPitch()) << QFontInfo(code).family().toStdString();
    const QFontMetricsF metrics(code);
    // The reported pitch is not enough: a narrow and a wide letter must really advance by the same
    // width.
    EXPECT_EQ(metrics.horizontalAdvance(u'i'), metrics.horizontalAdvance(u'W'));
}

} // namespace
} // namespace qora
