/*
 * Each row of a table puts one text at "release" below a JDK home in a fake file system, has
 * JdkReleaseFileReader read that home and compares the whole JDKInfo, so a wrong path or a stray
 * field fails as well as a wrong version. A second test covers the home whose release file is not
 * there or cannot be read. In both, a failure shows as an empty optional and not as an exception.
 */
#include "QORAEngine/Services/Probes/JdkReleaseFileReader.h"

#include "tests/Services/Probes/ProbesTestSupport.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

using test::FakeFileSystem;

const QString home = QStringLiteral("/Library/Java/JavaVirtualMachines/jdk.jdk/Contents/Home");

// The two fields a release file can fill. An empty vendor is still a JDK, while a row without an
// Expected says that the reader must give nothing at all.
struct Expected {
    const char *version;
    const char *vendor;
};

TEST(JdkReleaseFileReader, reads_the_version_and_vendor_of_a_release_file)
{
    const struct {
        const char *name;
        QByteArray text;
        std::optional<Expected> expected;
    } cases[] = {
        { "a Temurin release file",
            "IMPLEMENTOR=\"Eclipse Adoptium\"\nIMPLEMENTOR_VERSION=\"Temurin-17.0.9+9\"\n"
            "JAVA_RUNTIME_VERSION=\"17.0.9+9\"\nJAVA_VERSION=\"17.0.9\"\n"
            "JAVA_VERSION_DATE=\"2023-10-17\"\nMODULES=\"java.base "
            "java.compiler\"\nOS_ARCH=\"aarch64\"\n",
            Expected { "17.0.9", "Eclipse Adoptium" } },
        { "a legacy 1.8 JDK without a vendor", "JAVA_VERSION=\"1.8.0_392\"\n",
            Expected { "1.8.0_392", "" } },
        { "unquoted values", "JAVA_VERSION=21\nIMPLEMENTOR=Azul Systems, Inc.\n",
            Expected { "21", "Azul Systems, Inc." } },
        { "Windows line ends", "JAVA_VERSION=\"21.0.2\"\r\nIMPLEMENTOR=\"Oracle Corporation\"\r\n",
            Expected { "21.0.2", "Oracle Corporation" } },
        { "blanks and tabs around key and value", "\t JAVA_VERSION \t=  \"11.0.21\" \t\n",
            Expected { "11.0.21", "" } },
        { "two double quotes are the empty text", "JAVA_VERSION=\"21\"\nIMPLEMENTOR=\"\"\n",
            Expected { "21", "" } },
        { "a lone double quote stays", "JAVA_VERSION=\"21\"\nIMPLEMENTOR=\"\n",
            Expected { "21", "\"" } },
        { "inner and single quotes stay", "JAVA_VERSION=\"21\"\nIMPLEMENTOR=\"Azul \"Zulu\"\"\n",
            Expected { "21", "Azul \"Zulu\"" } },
        { "single quotes are not stripped", "JAVA_VERSION=21\nIMPLEMENTOR='Oracle'\n",
            Expected { "21", "'Oracle'" } },
        { "the value runs past further equals signs", "JAVA_VERSION=\"21\"\nIMPLEMENTOR=\"a=b\"\n",
            Expected { "21", "a=b" } },
        { "a later line replaces an earlier one", "JAVA_VERSION=\"11\"\nJAVA_VERSION=\"17.0.1\"\n",
            Expected { "17.0.1", "" } },
        { "lines without an equals sign and with an empty key are skipped",
            "# comment\n=\"99\"\nJAVA_VERSION=\"21\"\n", Expected { "21", "" } },
        { "no JAVA_VERSION", "IMPLEMENTOR=\"Eclipse Adoptium\"\n", std::nullopt },
        { "JAVA_VERSION without digits", "JAVA_VERSION=\"ea\"\n", std::nullopt },
        { "JAVA_VERSION empty", "JAVA_VERSION=\"\"\n", std::nullopt },
        { "an empty file", "", std::nullopt },
        { "not UTF-8", "JAVA_VERSION=\"21\"\nIMPLEMENTOR=\"\xff\xfe\"\n", std::nullopt },
    };
    for (const auto &c : cases) {
        // A new file system for each row, so that no row can read the release file of the row
        // before it.
        auto fs = std::make_shared<FakeFileSystem>();
        fs->addFile(home + QStringLiteral("/release"), c.text);
        const std::optional<JDKInfo> read
            = JdkReleaseFileReader { fs }.read(QUrl::fromLocalFile(home));
        std::optional<JDKInfo> expected;
        // The architecture is expected empty even for the first row, whose text holds
        // OS_ARCH="aarch64": the reader leaves that key out of its result.
        if (c.expected)
            expected = JDKInfo { QString::fromUtf8(c.expected->version),
                QString::fromUtf8(c.expected->vendor), QString(), QUrl::fromLocalFile(home) };
        EXPECT_EQ(read, expected) << c.name;
    }
}

TEST(JdkReleaseFileReader, a_missing_or_unreadable_release_file_gives_nothing)
{
    auto fs = std::make_shared<FakeFileSystem>();
    const JdkReleaseFileReader reader { fs };
    EXPECT_EQ(reader.read(QUrl::fromLocalFile(home)), std::nullopt) << "missing";

    // This text alone would give version 21, so an empty result can only come from the failing
    // read.
    fs->addFile(home + QStringLiteral("/release"), "JAVA_VERSION=\"21\"\n");
    // Both ways to read a file fail, so the test holds whichever of them the reader uses.
    fs->failOn(test::FileOperation::readString);
    fs->failOn(test::FileOperation::readData);
    EXPECT_EQ(reader.read(QUrl::fromLocalFile(home)), std::nullopt) << "unreadable";
}

} // namespace
} // namespace qora
