/*
 * Checks how the Java lines for a .zprofile are previewed and applied, using an in-memory file
 * system. The preview tests seed the file or leave it missing, take a preview through the fixture
 * and compare its fields; one of them also applies it and looks at the stored files. The last test
 * passes plain text to the check for an existing export and needs no file.
 */
#include "QORAEngine/Services/Writers/ZprofileWriter.h"

#include "tests/Services/Writers/WritersTestSupport.h"

#include <gtest/gtest.h>

using namespace qora;
using qora::test::FakeFileSystem;

namespace {

const QString home = QStringLiteral("/Users/tester");
// Built from home, which therefore has to stay above it: these constants are initialised in the
// order they are declared.
const QString zprofile = home + QStringLiteral("/.zprofile");
const QString javaHomeLine = QStringLiteral("export JAVA_HOME=$(/usr/libexec/java_home)");
const QString pathLine = QStringLiteral("export PATH=\"$JAVA_HOME/bin:$PATH\"");

class ZprofileWriterTest : public ::testing::Test {
protected:
    // Must stay above the writer, whose initialiser takes it. Sharing it lets a test seed the file
    // and see what the writer did.
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>(home);
    ZprofileWriter zprofileWriter { FileAppendWriter(QUrl::fromLocalFile(zprofile), fs) };

    // The preview, with its header checked against today's date on both sides of the call.
    FileAppendWriter::DiffPreview preview()
    {
        const QString label = QStringLiteral("Java configuration");
        // If midnight passes during the call, the headers made before and after it differ, and the
        // preview may rightly carry either one.
        const QString before = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        auto result = zprofileWriter.preview();
        const QString after = FileAppendWriter::headerLine(label, QDateTime::currentDateTime());
        if (!result.alreadySet) {
            // value(0) gives an empty string for an empty list, so a missing header fails the
            // check below instead of reading out of range.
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
    ASSERT_EQ(p.linesAdded.size(), 3);
    // The header holds a date, so only the lines after it are compared with fixed text.
    EXPECT_EQ(p.linesAdded.mid(1), (QStringList { javaHomeLine, pathLine }));
    EXPECT_EQ(p.proposedContents, p.linesAdded.join(u'\n') + u'\n');
    EXPECT_EQ(p.backupPath, QUrl::fromLocalFile(zprofile + QStringLiteral(".bak")));
    // This has to come before apply, which writes. Reads are not logged by the fake, so an empty
    // log still allows the preview to have looked at the file.
    EXPECT_TRUE(fs->log().isEmpty()) << "a preview writes nothing";

    zprofileWriter.writer.apply(p);
    // A missing original still gets a backup, an empty one. Had no backup been written, contents()
    // would return nothing, which is not equal to an empty array.
    EXPECT_EQ(fs->contents(zprofile + QStringLiteral(".bak")), QByteArray());
    EXPECT_EQ(fs->contents(zprofile), p.proposedContents.toUtf8());
}

TEST_F(ZprofileWriterTest, alias_line_without_final_line_feed_gets_an_empty_line_before_the_header)
{
    fs->addFile(zprofile, "alias ll='ls -l'");
    const auto p = preview();
    EXPECT_FALSE(p.wasCreated);
    // The first line feed ends the alias line and the second makes the empty line.
    EXPECT_EQ(p.proposedContents,
        QStringLiteral("alias ll='ls -l'\n\n") + p.linesAdded.value(0) + u'\n' + javaHomeLine
            + u'\n' + pathLine + u'\n');
}

TEST_F(ZprofileWriterTest, an_active_export_counts_as_already_set)
{
    // The indented export has a different value from the line the writer would add, and it still
    // counts.
    fs->addFile(zprofile, "  export JAVA_HOME=/Library/Java/JavaVirtualMachines/x/Contents/Home\n");
    const auto p = preview();
    EXPECT_TRUE(p.alreadySet);
    EXPECT_TRUE(p.linesAdded.isEmpty());
    EXPECT_EQ(p.proposedContents, p.originalContents);
}

TEST_F(ZprofileWriterTest, active_java_home_export_is_an_uncommented_line_starting_with_the_export)
{
    struct Case {
        const char *name;
        QString contents;
        bool expected;
    };
    // Only blanks and tabs may come before the export, and the equals sign must follow the name
    // directly, which rules out both JAVA_HOME_17= and a blank before the sign. The line separator
    // U+2028 starts a new line just as a line feed does.
    const Case cases[] = {
        { "plain", "export JAVA_HOME=/x", true },
        { "indented with blanks and tabs",
            "alias a=b\n \t export JAVA_HOME=$(/usr/libexec/java_home)\n", true },
        { "after a CR LF line", "alias a=b\r\nexport JAVA_HOME=/x\r\n", true },
        { "after a line separator", QString("alias a=b") + QChar(0x2028) + "export JAVA_HOME=/x",
            true },
        { "commented out", "# export JAVA_HOME=/x\n", false },
        { "indented comment", "   #export JAVA_HOME=/x\n", false },
        { "blank before the equals sign", "export JAVA_HOME =/x\n", false },
        { "only PATH mentions it", "export PATH=\"$JAVA_HOME/bin:$PATH\"\n", false },
        { "not at the start", "test -d /x && export JAVA_HOME=/x\n", false },
        { "other case", "EXPORT JAVA_HOME=/x\n", false },
        { "other variable", "export JAVA_HOME_17=/x\n", false },
        { "empty", "", false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZprofileWriter::hasActiveJavaHomeExport(c.contents), c.expected) << c.name;
}

} // namespace
