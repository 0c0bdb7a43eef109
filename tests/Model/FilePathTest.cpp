#include "QORAEngine/Model/FilePath.h"

#include "tests/Support/QtPrinters.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

TEST(FilePath, gives_the_local_path_without_a_trailing_slash)
{
    const struct {
        QString path;
        QString expected;
    } cases[] = {
        { QStringLiteral("/opt/jdk/Contents/Home"), QStringLiteral("/opt/jdk/Contents/Home") },
        { QStringLiteral("/opt/jdk/Contents/Home/"), QStringLiteral("/opt/jdk/Contents/Home") },
        { QStringLiteral("/"), QStringLiteral("/") },
        // Characters that a URL escapes come back as they were written.
        { QStringLiteral("/Users/Zoë Smith/My JDK%20#1"),
            QStringLiteral("/Users/Zoë Smith/My JDK%20#1") },
        { QString(), QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(plainPath(QUrl::fromLocalFile(c.path)), c.expected) << c.path.toStdString();
}

TEST(FilePath, a_local_file_url_keeps_its_path_character_for_character)
{
    const QString paths[] = {
        QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home"),
        QStringLiteral("/opt/jdk/"),
        // Read by QUrl::fromLocalFile as the host "jdks" of a network share.
        QStringLiteral("//JDKs/Temurin 21/Contents/Home"),
        QStringLiteral("///opt//jdk//"),
        QStringLiteral("//"),
        QStringLiteral("/"),
        QStringLiteral("/Users/Zoë/JDK%20#1?x=y"),
        QStringLiteral("//host:8080/x%41"),
        QStringLiteral("/a/../b/./c"),
        QStringLiteral("/C:/Java"),
    };
    for (const QString &path : paths) {
        const QUrl url = localFileURL(path);
        EXPECT_TRUE(url.isLocalFile()) << path.toStdString();
        EXPECT_EQ(exactPath(url), path);
        // The plain path only drops trailing slashes.
        QString withoutSlashes = path;
        while (withoutSlashes.size() > 1 && withoutSlashes.endsWith(u'/'))
            withoutSlashes.chop(1);
        EXPECT_EQ(plainPath(url), withoutSlashes);
    }
}

TEST(FilePath, an_ordinary_path_gives_the_same_url_as_QUrl_does)
{
    // Equal URLs keep lists of JDKs, ids and fixtures that build paths either way comparable.
    const QString path
        = QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-8.jdk/Contents/Home");
    EXPECT_EQ(localFileURL(path), QUrl::fromLocalFile(path));
}

} // namespace
} // namespace qora
