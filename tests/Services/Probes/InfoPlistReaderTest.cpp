/*
 * Feeds property lists to InfoPlistReader through a fake file system and checks which JDK, if any,
 * it reads from them. The lists come as XML, binary and OpenStep text, with variants in encoding
 * and byte-order mark, and each goes through the same loop with the version expected from it. A
 * good list gives a JDKInfo with that version and the home folder passed in. Malformed input, a
 * value of the wrong type and a missing file all give nullopt instead of an error.
 */
#include "QORAEngine/Services/Probes/InfoPlistReader.h"

#include "tests/Services/Probes/ProbesTestSupport.h"

#include <gtest/gtest.h>

#include <QStringEncoder>

namespace qora {
namespace {

using test::FakeFileSystem;

// Both paths exist as names alone: a test adds Info.plist below the bundle when it needs one, and
// never adds the home folder.
const QString bundle = QStringLiteral("/Library/Java/JavaVirtualMachines/zulu-11.jdk");
const QString home = bundle + QStringLiteral("/Contents/Home");

// Wraps a body in the XML declaration, document type and plist element, so each case spells out
// just the part that matters to it.
QByteArray xmlPlist(const QByteArray &body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n"
        + body + "\n</plist>\n";
}

// A JDK bundle's Info.plist as the bundle ships it, with the JavaVM dictionary among the bundle
// keys.
const QByteArray temurinXML
    = xmlPlist("<dict>\n"
               "\t<key>CFBundleDevelopmentRegion</key>\n\t<string>English</string>\n"
               "\t<key>CFBundleIdentifier</key>\n\t<string>net.temurin.21.jdk</string>\n"
               "\t<key>JavaVM</key>\n\t<dict>\n"
               "\t\t<key>JVMCapabilities</key>\n\t\t<array><string>CommandLine</string></array>\n"
               "\t\t<key>JVMMinimumFrameworkVersion</key>\n\t\t<string>13.2.9</string>\n"
               "\t\t<key>JVMPlatformVersion</key>\n\t\t<string>21.0.2</string>\n"
               "\t\t<key>JVMVendor</key>\n\t\t<string>Eclipse Adoptium</string>\n"
               "\t\t<key>JVMVersion</key>\n\t\t<string>21.0.2</string>\n"
               "\t</dict>\n"
               "</dict>");

// The same kind of file in the binary format: Zulu 11 (JavaVM → JVMVersion = 11.0.21).
const char zuluBinaryBytes[] = "\x62\x70\x6c\x69\x73\x74\x30\x30\xd3\x01\x02\x03\x04\x05\x06\x5f"
                               "\x10\x12\x43\x46\x42\x75\x6e\x64\x6c\x65\x49\x64\x65\x6e\x74\x69"
                               "\x66\x69\x65\x72\x5c\x43\x46\x42\x75\x6e\x64\x6c\x65\x4e\x61\x6d"
                               "\x65\x56\x4a\x61\x76\x61\x56\x4d\x5f\x10\x10\x63\x6f\x6d\x2e\x61"
                               "\x7a\x75\x6c\x2e\x7a\x75\x6c\x75\x2e\x31\x31\x57\x5a\x75\x6c\x75"
                               "\x20\x31\x31\xd3\x07\x08\x09\x0a\x0b\x0a\x5f\x10\x12\x4a\x56\x4d"
                               "\x50\x6c\x61\x74\x66\x6f\x72\x6d\x56\x65\x72\x73\x69\x6f\x6e\x59"
                               "\x4a\x56\x4d\x56\x65\x6e\x64\x6f\x72\x5a\x4a\x56\x4d\x56\x65\x72"
                               "\x73\x69\x6f\x6e\x57\x31\x31\x2e\x30\x2e\x32\x31\x5f\x10\x12\x41"
                               "\x7a\x75\x6c\x20\x53\x79\x73\x74\x65\x6d\x73\x2c\x20\x49\x6e\x63"
                               "\x2e\x08\x0f\x24\x31\x38\x4b\x53\x5a\x6f\x79\x84\x8c\x00\x00\x00"
                               "\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x0c\x00\x00\x00"
                               "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xa1";
// The length is given because the data contains zero bytes, at which a plain C string would end.
// The subtraction drops the terminator that the compiler adds to the literal.
const QByteArray zuluBinary(zuluBinaryBytes, sizeof(zuluBinaryBytes) - 1);

// Put in front of a UTF-8 list, where the reader has to skip it before it can recognise the
// format.
const QByteArray utf8BOM("\xEF\xBB\xBF");

// The XML list as UTF-16 with the declaration saying so, as property-list editors save it.
QByteArray utf16(const QByteArray &utf8, QStringConverter::Encoding encoding, bool withBOM)
{
    QString text = QString::fromUtf8(utf8);
    // Keeps the declaration in step with the real encoding. A text without that declaration, such
    // as the OpenStep list, passes through unchanged.
    text.replace(QStringLiteral("encoding=\"UTF-8\""), QStringLiteral("encoding=\"UTF-16\""));
    // The encoder writes a byte-order mark just when asked to. Without one, the reader has to tell
    // the byte order from the data itself.
    QStringEncoder encoder(
        encoding, withBOM ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

// The OpenStep ("old-style") format, as older JDK bundles and hand-written lists use it.
const QByteArray openStep = "// Info.plist of an old bundle\n"
                            "{\n"
                            "    CFBundleIdentifier = com.example.jdk8;\n"
                            "    CFBundleName = \"Example JDK\";\n"
                            "    /* the Java part */\n"
                            "    JavaVM = {\n"
                            "        JVMCapabilities = (CommandLine, JNI, );\n"
                            "        JVMIcon = <4a 44 4b>;\n"
                            "        JVMVersion = \"1.8.0_392\";\n"
                            "    };\n"
                            "}\n";

// The version must be a string with digits, found under JavaVM in a top-level dictionary. Hence
// the text ea, the integer 21, a JVMVersion outside JavaVM and a dictionary wrapped in an array
// all give nothing. The list cut to 60 bytes loses its end, where a binary property list keeps the
// trailer needed to find its objects.
TEST(InfoPlistReader, reads_JVMVersion_from_xml_and_binary_property_lists)
{
    // Some cases turn on single characters. In the escapes case \U0032 is the digit 2 and octal
    // \061 the digit 1, which with a tab and two escaped quotes gives 21, tab, 'x'. The hex data
    // abc has three digits, so its last byte is half missing. The lone surrogate is 0xD800
    // followed by an ordinary character instead of its second half. The 100000 open brackets must
    // be refused without using up the stack, as a parser that recurses without a limit would.
    const struct {
        // Printed when a check fails, since all cases share one loop and one line of checks.
        const char *name;
        QByteArray bytes;
        // The version to be read, or nullopt when the reader must return nothing at all.
        std::optional<QString> version;
    } cases[] = {
        { "XML", temurinXML, QStringLiteral("21.0.2") },
        { "binary", zuluBinary, QStringLiteral("11.0.21") },
        { "a legacy 1.8 version",
            xmlPlist("<dict><key>JavaVM</key><dict><key>JVMVersion</key><string>1.8.0_392</string>"
                     "</dict></dict>"),
            QStringLiteral("1.8.0_392") },
        { "JVMVersion without digits",
            xmlPlist("<dict><key>JavaVM</key><dict><key>JVMVersion</key><string>ea</string>"
                     "</dict></dict>"),
            std::nullopt },
        { "JVMVersion that is a number",
            xmlPlist("<dict><key>JavaVM</key><dict><key>JVMVersion</key><integer>21</integer>"
                     "</dict></dict>"),
            std::nullopt },
        { "JavaVM that is not a dictionary",
            xmlPlist("<dict><key>JavaVM</key><string>21.0.2</string></dict>"), std::nullopt },
        { "no JavaVM", xmlPlist("<dict><key>JVMVersion</key><string>21.0.2</string></dict>"),
            std::nullopt },
        { "a top level that is not a dictionary",
            xmlPlist("<array><dict><key>JavaVM</key><dict><key>JVMVersion</key>"
                     "<string>21.0.2</string></dict></dict></array>"),
            std::nullopt },
        { "a truncated binary list", zuluBinary.left(60), std::nullopt },
        { "XML after a UTF-8 byte-order mark", utf8BOM + temurinXML, QStringLiteral("21.0.2") },
        { "UTF-16 little-endian with a byte-order mark",
            utf16(temurinXML, QStringConverter::Utf16LE, true), QStringLiteral("21.0.2") },
        { "UTF-16 big-endian with a byte-order mark",
            utf16(temurinXML, QStringConverter::Utf16BE, true), QStringLiteral("21.0.2") },
        { "UTF-16 little-endian without a byte-order mark",
            utf16(temurinXML, QStringConverter::Utf16LE, false), QStringLiteral("21.0.2") },
        { "UTF-16 big-endian without a byte-order mark",
            utf16(temurinXML, QStringConverter::Utf16BE, false), QStringLiteral("21.0.2") },
        { "UTF-16 with a lone surrogate",
            utf16(temurinXML, QStringConverter::Utf16LE, true) + QByteArray("\x00\xD8<\x00", 4),
            std::nullopt },
        { "UTF-16 cut inside a character",
            utf16(temurinXML, QStringConverter::Utf16LE, true).chopped(1), std::nullopt },
        { "OpenStep", openStep, QStringLiteral("1.8.0_392") },
        { "OpenStep after a UTF-8 byte-order mark", utf8BOM + openStep,
            QStringLiteral("1.8.0_392") },
        { "OpenStep in UTF-16", utf16(openStep, QStringConverter::Utf16BE, true),
            QStringLiteral("1.8.0_392") },
        { "OpenStep with an unquoted version", "{JavaVM={JVMVersion=21.0.2;};}",
            QStringLiteral("21.0.2") },
        { "OpenStep with escapes in single quotes",
            "{ 'JavaVM' = { JVMVersion = '\\U0032\\061\\t\\'x\\''; }; }",
            QStringLiteral("21\t'x'") },
        { "OpenStep strings file without braces", "JavaVM = { JVMVersion = \"17.0.9\"; };\n",
            QStringLiteral("17.0.9") },
        { "OpenStep without the semicolon after an entry", "{ JavaVM = { JVMVersion = 21; } }",
            std::nullopt },
        { "OpenStep with an unclosed dictionary", "{ JavaVM = { JVMVersion = 21; };",
            std::nullopt },
        { "OpenStep with an unterminated string", "{ JavaVM = { JVMVersion = \"21; }; }",
            std::nullopt },
        { "OpenStep with odd hex data", "{ JavaVM = { JVMVersion = 21; Icon = <abc>; }; }",
            std::nullopt },
        { "OpenStep whose top level is an array", "( { JavaVM = { JVMVersion = 21; }; } )",
            std::nullopt },
        { "OpenStep with text after the top level", "{ JavaVM = { JVMVersion = 21; }; } x",
            std::nullopt },
        { "OpenStep nested deeper than any real list", QByteArray(100000, '(') + "21",
            std::nullopt },
        { "garbage", QByteArray("\x00\x01garbage<<>>", 12), std::nullopt },
        { "empty", QByteArray(), std::nullopt },
    };
    for (const auto &c : cases) {
        // A new file system for each case, so that no list from an earlier one can be read by
        // mistake.
        auto fs = std::make_shared<FakeFileSystem>();
        fs->addFile(bundle + QStringLiteral("/Contents/Info.plist"), c.bytes);
        // The home folder does not exist here: the property list alone decides.
        const std::optional<JDKInfo> read = InfoPlistReader { fs }.read(
            QUrl::fromLocalFile(bundle + QStringLiteral("/Contents/Info.plist")),
            QUrl::fromLocalFile(home));
        // Stays empty for the cases without a version. Otherwise the whole JDKInfo is compared, so
        // the two fields between version and home must be empty as well: a property list does not
        // fill them, even when it names a vendor.
        std::optional<JDKInfo> expected;
        if (c.version)
            expected = JDKInfo { *c.version, QString(), QString(), QUrl::fromLocalFile(home) };
        EXPECT_EQ(read, expected) << c.name;
    }
}

// The file system is left empty, so the path leads nowhere. The reader must answer as it does for
// an unreadable list, without throwing.
TEST(InfoPlistReader, a_missing_property_list_gives_nothing)
{
    auto fs = std::make_shared<FakeFileSystem>();
    EXPECT_EQ(InfoPlistReader { fs }.read(
                  QUrl::fromLocalFile(bundle + QStringLiteral("/Contents/Info.plist")),
                  QUrl::fromLocalFile(home)),
        std::nullopt);
}

} // namespace
} // namespace qora
