/*
 * Checks which lines the writer proposes for ~/.zprofile, and when it proposes none. The tests run
 * on a FakeFileSystem, so no real profile is read or changed. A test puts a profile in place,
 * takes a preview through the fixture, which also checks the dated header, and compares the
 * proposed text; one test goes on to apply the preview and looks at the file and its backup. The
 * last test calls the check for an existing export directly on text, without a file.
 */
#include "QORAEngine/Services/Writers/ZprofileWriter.h"

#include "tests/Services/Writers/WritersTestSupport.h"

#include <gtest/gtest.h>

using namespace qora;
using qora::test::FakeFileSystem;

namespace {

const QString home = QStringLiteral("/Users/tester");
const QString zprofile = home + QStringLiteral("/.zprofile");
// Written out here and not taken from the writer, so a change to the block's lines makes these
// tests fail.
const QString javaHomeLine = QStringLiteral("export JAVA_HOME=$(/usr/libexec/java_home)");
const QString pathLine = QStringLiteral("export PATH=\"$JAVA_HOME/bin:$PATH\"");

class ZprofileWriterTest : public ::testing::Test {
protected:
    // Has to stay above the writer: members are initialized in the order of their declaration, and
    // the writer's initializer uses fs.
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>(home);
    ZprofileWriter zprofileWriter { FileAppendWriter(QUrl::fromLocalFile(zprofile), fs) };

    // The preview, with its header checked against today's date on both sides of the call.
    FileAppendWriter::DiffPreview preview()
    {
        const QString label = QStringLiteral("Java configuration");
        // The header depends on the clock, which may move on during the call. Headers made before
        // and after it cover both possible results, for example around midnight.
        const QString before = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        auto result = zprofileWriter.preview();
        const QString after = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        // With nothing to add there is no header to check. value(0) gives an empty string for an
        // empty list, so a missing header fails the comparison and does not crash.
        if (!result.alreadySet) {
            const QString header = result.linesAdded.value(0);
            EXPECT_TRUE(header == before || header == after) << header.toStdString();
        }
        return result;
    }
};

TEST_F(ZprofileWriterTest, missing_zprofile_gets_the_header_and_both_lines_and_applying_creates_it)
{
    const auto p = preview();
    EXPECT_TRUE(p.wasCreated);
    EXPECT_FALSE(p.alreadySet);
    EXPECT_EQ(p.originalContents, QString());
    // Fatal, because the lines after the header are compared by position.
    ASSERT_EQ(p.linesAdded.size(), 3);
    EXPECT_EQ(p.linesAdded.mid(1), (QStringList { javaHomeLine, pathLine }));
    // A new file starts with the header itself; the empty line before it is for files that already
    // have text.
    EXPECT_EQ(p.proposedContents, p.linesAdded.join(u'\n') + u'\n');
    EXPECT_EQ(p.backupPath, QUrl::fromLocalFile(zprofile + QStringLiteral(".bak")));
    // The fake logs operations that change something and not reads, so an empty log is enough to
    // show this.
    EXPECT_TRUE(fs->log().isEmpty()) << "a preview writes nothing";

    zprofileWriter.writer.apply(p);
    // The backup exists although there was no profile to save. contents() would give nothing for a
    // missing file, which differs from the empty bytes expected here.
    EXPECT_EQ(fs->contents(zprofile + QStringLiteral(".bak")), QByteArray());
    EXPECT_EQ(fs->contents(zprofile), p.proposedContents.toUtf8());
}

TEST_F(ZprofileWriterTest, alias_line_without_final_line_feed_gets_an_empty_line_before_the_header)
{
    fs->addFile(zprofile, "alias ll='ls -l'");
    const auto p = preview();
    EXPECT_FALSE(p.wasCreated);
    // The first line feed ends the alias line, and the second makes the empty line.
    EXPECT_EQ(p.proposedContents,
        QStringLiteral("alias ll='ls -l'\n\n") + p.linesAdded.value(0) + u'\n' + javaHomeLine
            + u'\n' + pathLine + u'\n');
}

TEST_F(ZprofileWriterTest, an_export_of_the_locators_answer_counts_as_already_set)
{
    // The leading blanks are part of the test: an indented export counts too.
    fs->addFile(zprofile, "  export JAVA_HOME=$(/usr/libexec/java_home)\n");
    const auto p = preview();
    EXPECT_TRUE(p.alreadySet);
    EXPECT_TRUE(p.linesAdded.isEmpty());
    EXPECT_EQ(p.proposedContents, p.originalContents);
}

// A profile that pins an old JDK is why the login shell names no modern one: the block goes after
// the pin, which stays as the user wrote it, and wins.
TEST_F(ZprofileWriterTest, a_java_home_pinned_to_a_folder_gets_the_block_after_it)
{
    // Ends with a line feed, so one more is enough for the empty line before the header.
    const QString pinned = QStringLiteral(
        "export JAVA_HOME=/Library/Java/JavaVirtualMachines/temurin-8.jdk/Contents/Home\n");
    fs->addFile(zprofile, pinned.toUtf8());
    const auto p = preview();
    EXPECT_FALSE(p.alreadySet);
    EXPECT_EQ(p.proposedContents,
        pinned + u'\n' + p.linesAdded.value(0) + u'\n' + javaHomeLine + u'\n' + pathLine + u'\n');
}

// The last export that is not commented out decides, as it would in the shell. A locator line
// followed by "export JAVA_HOME=/opt/jdk8" gives false, and the reverse order gives true. Asking
// the locator for a fixed version with "-v 1.8" counts as a pin.
TEST_F(ZprofileWriterTest, java_home_is_already_set_when_its_last_active_export_asks_the_locator)
{
    struct Case {
        const char *name;
        QString contents;
        bool expected;
    };
    const QString locator = javaHomeLine;
    const Case cases[] = {
        { "the block's own line", locator, true },
        { "indented with blanks and tabs", "alias a=b\n \t " + locator + "\n", true },
        { "after a CR LF line", "alias a=b\r\n" + locator + "\r\n", true },
        { "after a line separator", "alias a=b" + QString(QChar(0x2028)) + locator, true },
        { "in double quotes", "export JAVA_HOME=\"$(/usr/libexec/java_home)\"\n", true },
        { "in backquotes", "export JAVA_HOME=`/usr/libexec/java_home`\n", true },
        { "with a comment after it", locator + "   # the newest JDK\n", true },
        { "a pin after the locator", locator + "\nexport JAVA_HOME=/opt/jdk8\n", false },
        { "the locator after a pin", "export JAVA_HOME=/opt/jdk8\n" + locator + "\n", true },
        { "a fixed folder", "export JAVA_HOME=/x", false },
        { "a pinned version", "export JAVA_HOME=$(/usr/libexec/java_home -v 1.8)\n", false },
        { "commented out", "# " + locator + "\n", false },
        { "indented comment", "   #" + locator + "\n", false },
        { "blank before the equals sign", "export JAVA_HOME =$(/usr/libexec/java_home)\n", false },
        { "only PATH mentions it", "export PATH=\"$JAVA_HOME/bin:$PATH\"\n", false },
        { "not at the start", "test -x /usr/libexec/java_home && " + locator + "\n", false },
        { "other case", "EXPORT JAVA_HOME=$(/usr/libexec/java_home)\n", false },
        { "other variable", "export JAVA_HOME_17=$(/usr/libexec/java_home)\n", false },
        { "empty", "", false },
    };
    // Names the case in the message, since one failing expectation does not stop the loop.
    for (const Case &c : cases)
        EXPECT_EQ(ZprofileWriter::exportsJavaHomeFromTheLocator(c.contents), c.expected) << c.name;
}

} // namespace
