/*
 * Tests three diagnose screens: one for running checks, one for success and one for failure. Each
 * test builds its screen on the stack, shows it through one helper at a fixed size, reads the
 * title, explainer and buttons back through the screen's scaffold, and saves a screenshot. The two
 * screens with a button take a callback, which here raises a local counter, so a real mouse click
 * shows that the button reaches it.
 */
#include "QORAEngine/Views/Diagnose/StatusScaffolds.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "tests/Support/QtPrinters.h"
#include "tests/Views/Common/ViewTestSupport.h"
#include "tests/Views/Diagnose/DiagnoseTestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace qora {
namespace {

template <class Screen> void showAt720(Screen &screen)
{
    screen.resize(720, 720);
    screen.show();
}

// Gives the explainer's markdown source, with the article's address taken from the product config.
// The link's brackets and address are not part of what the user reads, which is why the error test
// compares the shown text and not this string.
QString installFailure(int exitCode)
{
    return QStringLiteral("Install failed (exit code ") + QString::number(exitCode)
        + QStringLiteral("). The article at [Corbelle](")
        + ProductConfig::current().urls.javaUnableToLocate.toString()
        + QStringLiteral(") may help.");
}

TEST(StatusScaffolds, the_progress_screen_names_the_checks_over_a_large_spinner)
{
    ProgressScaffold screen;
    showAt720(screen);
    EXPECT_EQ(screen.scaffold()->titleLabel()->text(), QStringLiteral("Diagnosing Java…"));
    EXPECT_EQ(screen.scaffold()->explainerLabel()->markdown(),
        QStringLiteral("Running three quick checks to figure out what's going on."));
    // The assertion ends the test when there is no spinner, because the lines after it dereference
    // the pointer.
    const auto *spinner = screen.findChild<ProgressSpinner *>();
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->spinnerSize(), ProgressSpinner::Size::large);
    EXPECT_TRUE(spinner->isVisible());
    EXPECT_TRUE(test::visibleButtonTexts(screen.scaffold()->content()).isEmpty());
    test::saveScreenshot(&screen, QStringLiteral("diagnose-progress"));
}

TEST(StatusScaffolds, done_shows_the_message_and_continues_to_the_audit)
{
    // The callback holds a reference to this counter, so it is declared before the screen and
    // outlives it.
    int continued = 0;
    CompletedScaffold screen(QStringLiteral("Warp installed."), [&] { ++continued; });
    showAt720(screen);
    EXPECT_EQ(screen.scaffold()->titleLabel()->text(), QStringLiteral("Done"));
    EXPECT_EQ(
        test::shownText(screen.scaffold()->explainerLabel()), QStringLiteral("Warp installed."));
    EXPECT_EQ(test::visibleButtonTexts(screen.scaffold()->content()),
        QStringList { QStringLiteral("Continue to system audit") });
    EXPECT_EQ(screen.continueButton()->objectName(), QStringLiteral("continue-to-audit"));
    test::saveScreenshot(&screen, QStringLiteral("diagnose-done"));

    QTest::mouseClick(screen.continueButton(), Qt::LeftButton);
    EXPECT_EQ(continued, 1);
}

TEST(StatusScaffolds, something_went_wrong_links_to_the_article_and_goes_back)
{
    // Has to exist before the link is activated, since the opened addresses are read from it
    // afterwards.
    test::OpenedURLs opened;
    int wentBack = 0;
    ErrorScaffold screen(installFailure(1), [&] { ++wentBack; });
    showAt720(screen);
    EXPECT_EQ(screen.scaffold()->titleLabel()->text(), QStringLiteral("Something went wrong"));
    EXPECT_EQ(test::shownText(screen.scaffold()->explainerLabel()),
        QStringLiteral("Install failed (exit code 1). The article at Corbelle may help."));
    EXPECT_EQ(screen.backButton()->text(), QStringLiteral("Back"));
    // Empty object names are part of the expectation: naming one of these widgets makes the test
    // fail.
    EXPECT_TRUE(screen.backButton()->objectName().isEmpty());
    EXPECT_TRUE(screen.scaffold()->titleLabel()->objectName().isEmpty());
    EXPECT_TRUE(screen.scaffold()->explainerLabel()->objectName().isEmpty());
    test::saveScreenshot(&screen, QStringLiteral("diagnose-something-went-wrong"));

    test::activateFirstLink(screen.scaffold()->explainerLabel());
    EXPECT_EQ(opened.urls, QList<QUrl> { ProductConfig::current().urls.javaUnableToLocate });

    QTest::mouseClick(screen.backButton(), Qt::LeftButton);
    EXPECT_EQ(wentBack, 1);
}

} // namespace
} // namespace qora
