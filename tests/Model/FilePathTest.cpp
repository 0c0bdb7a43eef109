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

} // namespace
} // namespace qora
