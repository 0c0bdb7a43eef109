/*
 * Checks when the navigation model emits its change signals and what it holds at that moment. The
 * path, the goal and the next step each have a spy, so a test can also see that changing one
 * leaves the others silent. Setting an equal value emits nothing, while goHome emits even when the
 * path is already empty. The spies count from the start of each test, so the expected numbers add
 * up unless a spy is cleared.
 */
#include "QORAEngine/Model/AppNavigation.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace qora {
namespace {

class AppNavigationTest : public testing::Test {
protected:
    AppNavigation navigation;
    // Declared after navigation because members are built in order and the spies connect to it.
    QSignalSpy pathSpy { &navigation, &AppNavigation::pathChanged };
    QSignalSpy goalSpy { &navigation, &AppNavigation::selectedGoalChanged };
    QSignalSpy nextStepSpy { &navigation, &AppNavigation::selectedNextStepChanged };

    // Only the goal varies, so two contexts with the same goal are equal and two with different
    // goals differ in that field alone.
    static AuditContext context(const QString &goal)
    {
        return AuditContext { AuditEntry::nextStepNotSure, CompletionSurface::Excluded {},
            QORAAuditContext { QStringLiteral("not_sure"), goal, std::nullopt } };
    }
};

TEST_F(AppNavigationTest, starts_empty_with_no_selections)
{
    EXPECT_TRUE(navigation.path().isEmpty());
    EXPECT_EQ(navigation.selectedGoal(), std::nullopt);
    EXPECT_EQ(navigation.selectedNextStep(), std::nullopt);
}

TEST_F(AppNavigationTest, notifies_only_when_the_path_really_changes)
{
    navigation.returnToStart();
    EXPECT_EQ(pathSpy.count(), 0) << "emptying an empty path";

    navigation.push(Screen::Diagnose {});
    EXPECT_EQ(pathSpy.count(), 1);
    // push adds the screen even when the same one is already on top, so the path becomes two long.
    navigation.push(Screen::Diagnose {});
    EXPECT_EQ(pathSpy.count(), 2) << "a second diagnose entry is a change";
    EXPECT_EQ(navigation.path().size(), 2);

    navigation.setPath({ Screen::Diagnose {}, Screen::Diagnose {} });
    EXPECT_EQ(pathSpy.count(), 2) << "an equal list";

    navigation.setPath({ Screen::Diagnose {}, Screen::Audit { context(QStringLiteral("a")) } });
    EXPECT_EQ(pathSpy.count(), 3);
    navigation.setPath({ Screen::Diagnose {}, Screen::Audit { context(QStringLiteral("a")) } });
    EXPECT_EQ(pathSpy.count(), 3) << "same screens, same contexts";
    navigation.setPath({ Screen::Diagnose {}, Screen::Audit { context(QStringLiteral("b")) } });
    EXPECT_EQ(pathSpy.count(), 4) << "contexts that differ only in the goal";

    navigation.setPath({ Screen::Diagnose {} }); // the back control writes a shorter list
    EXPECT_EQ(pathSpy.count(), 5);
    navigation.returnToStart();
    EXPECT_EQ(pathSpy.count(), 6);
    EXPECT_TRUE(navigation.path().isEmpty());

    EXPECT_EQ(goalSpy.count(), 0);
    EXPECT_EQ(nextStepSpy.count(), 0);
}

TEST_F(AppNavigationTest, observers_see_the_new_path_when_told)
{
    // Starts at -1, a size no path can have, so a slot that never ran cannot pass for one that
    // did.
    qsizetype seenSize = -1;
    QObject::connect(&navigation, &AppNavigation::pathChanged, &navigation,
        [&] { seenSize = navigation.path().size(); });
    navigation.push(Screen::NextStep {});
    EXPECT_EQ(seenSize, 1);
}

TEST_F(AppNavigationTest, notifies_selection_changes_independently)
{
    navigation.setSelectedGoal(std::nullopt);
    EXPECT_EQ(goalSpy.count(), 0);

    // An optional with an empty string is a value: nullopt to empty counts 1, empty to learn 2,
    // and learn back to nullopt 3, with the repeats adding nothing.
    navigation.setSelectedGoal(QString());
    EXPECT_EQ(goalSpy.count(), 1) << "present differs from absent, even when empty";
    navigation.setSelectedGoal(QString());
    EXPECT_EQ(goalSpy.count(), 1);
    navigation.setSelectedGoal(QStringLiteral("learn"));
    navigation.setSelectedGoal(QStringLiteral("learn"));
    EXPECT_EQ(goalSpy.count(), 2) << "the same goal twice";
    navigation.setSelectedGoal(std::nullopt);
    EXPECT_EQ(goalSpy.count(), 3);

    navigation.setSelectedNextStep(QStringLiteral("course"));
    navigation.setSelectedNextStep(QStringLiteral("course"));
    EXPECT_EQ(nextStepSpy.count(), 1);
    EXPECT_EQ(navigation.selectedNextStep(), QStringLiteral("course"));

    EXPECT_EQ(goalSpy.count(), 3);
    EXPECT_EQ(pathSpy.count(), 0);
}

TEST_F(AppNavigationTest, keeps_selections_across_a_return_to_start)
{
    navigation.setSelectedGoal(QStringLiteral("learn"));
    navigation.setSelectedNextStep(QStringLiteral("course"));
    navigation.push(Screen::Diagnose {});
    navigation.returnToStart();
    EXPECT_EQ(navigation.selectedGoal(), QStringLiteral("learn"));
    EXPECT_EQ(navigation.selectedNextStep(), QStringLiteral("course"));
}

TEST_F(AppNavigationTest, going_home_empties_the_path_and_notifies_even_at_the_start)
{
    navigation.setSelectedGoal(QStringLiteral("learn"));
    navigation.setSelectedNextStep(QStringLiteral("course"));
    navigation.setPath({ Screen::Diagnose {}, Screen::NextStep {}, Screen::GuidedHelpOffer {} });
    qsizetype seenSize = -1;
    QObject::connect(&navigation, &AppNavigation::pathChanged, &navigation,
        [&] { seenSize = navigation.path().size(); });
    // setPath above has already emitted once. Only pathSpy is cleared, so goalSpy and nextStepSpy
    // still show the one change made in the setup.
    pathSpy.clear();

    navigation.goHome();
    EXPECT_EQ(pathSpy.count(), 1);
    EXPECT_EQ(seenSize, 0) << "observers see the empty path when told";
    // Unlike returnToStart, which stays silent on an empty path, goHome notifies again here.
    navigation.goHome();
    EXPECT_EQ(pathSpy.count(), 2) << "already at the start";

    EXPECT_EQ(navigation.selectedGoal(), QStringLiteral("learn"));
    EXPECT_EQ(navigation.selectedNextStep(), QStringLiteral("course"));
    EXPECT_EQ(goalSpy.count(), 1);
    EXPECT_EQ(nextStepSpy.count(), 1);
}

} // namespace
} // namespace qora
