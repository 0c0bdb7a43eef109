/*
 * Compares the home directory Qt reports, and the writable locations derived from it, with the
 * account's real home, so a run that could touch the user's own files fails.
 */
#include "tests/Support/QtPrinters.h"

#include <QDir>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace qora {
namespace {

TEST(IsolatedHome, the_tests_run_in_a_temporary_home_and_never_in_the_users_own)
{
    // The account database doesn't depend on HOME, so it still names the real home when HOME is
    // redirected.
    const passwd *user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const QString realHome = QDir(QString::fromLocal8Bit(user->pw_dir)).canonicalPath();
    const QString home = QDir::homePath();
    EXPECT_NE(QDir(home).canonicalPath(), realHome);
    EXPECT_TRUE(home.startsWith(QDir::tempPath())) << home.toStdString();

    for (const auto location : { QStandardPaths::AppDataLocation, QStandardPaths::ConfigLocation,
             QStandardPaths::GenericDataLocation, QStandardPaths::GenericCacheLocation,
             QStandardPaths::RuntimeLocation }) {
        const QString path = QStandardPaths::writableLocation(location);
        // The added slash keeps a sibling such as /tmp/ab from passing for /tmp/a.
        EXPECT_TRUE(path.startsWith(home + u'/')) << path.toStdString();
    }
}

} // namespace
} // namespace qora
