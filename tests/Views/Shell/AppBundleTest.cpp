/*
 * Checks the Info.plist of the finished build against the settings it was made from, and the
 * application's own view of its version and identifier against that same file. The plist is parsed
 * afresh for each test and held by an owning pointer, while the nodes looked up in it stay part of
 * the tree and are valid only as long as that pointer lives. Lookups give an optional, so a
 * missing key or one of the wrong type shows up as a failed comparison, distinct from an empty
 * text. The second test is built only off macOS.
 */
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Platform/MainBundle.h"
#include "QORAEngine/Services/Telemetry/TelemetryService.h"

#include <qora/BuildSettings.h>

#include <QFile>
#include <QFileInfo>
#include <QVersionNumber>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <memory>
#include <optional>
#include <type_traits>

namespace qora {
namespace {

// Frees the whole tree from its root. Nodes returned by `plist_dict_get_item` belong to that tree
// and must never be given a `Plist` of their own, or they would be freed twice.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// The Info.plist the build made, read back with libplist as a dictionary; null when it is not
// one.
Plist builtInfoPlist()
{
    QFile file(QStringLiteral(VLT_BUNDLE_INFO_PLIST));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray xml = file.readAll();
    plist_t root = nullptr;
    // `root` starts as null, so a failed parse is caught by the null check below and the result
    // code isn't needed.
    plist_from_xml(xml.constData(), uint32_t(xml.size()), &root);
    // Ownership is taken before the type check, so a root that parses but is no dictionary is
    // still freed on the early return.
    Plist plist(root);
    if (!plist || plist_get_node_type(plist.get()) != PLIST_DICT)
        return nullptr;
    return plist;
}

// Gives nullopt when the key is absent or its node is no string; an empty string comes back as an
// empty QString. The text is copied out of the node, so the result may outlive the dictionary.
std::optional<QString> text(plist_t dictionary, const char *key)
{
    plist_t node = plist_dict_get_item(dictionary, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    uint64_t length = 0;
    const char *value = plist_get_string_ptr(node, &length);
    return QString::fromUtf8(value, qsizetype(length));
}

TEST(AppBundle, the_info_plist_holds_every_key_a_mac_reads_with_the_builds_values)
{
    const Plist info = builtInfoPlist();
    ASSERT_TRUE(info) << VLT_BUNDLE_INFO_PLIST << " is no property-list dictionary";

    const QString displayName = ProductConfig::java().displayName;
    struct Entry {
        const char *key;
        QString value;
    };
    const Entry entries[] = {
        { "CFBundleIdentifier", QString::fromUtf8(build::bundleIdentifier) },
        { "CFBundleName", displayName },
        { "CFBundleDisplayName", displayName },
        { "CFBundleExecutable", QStringLiteral(VLT_BUNDLE_EXECUTABLE) },
        { "CFBundleShortVersionString", QStringLiteral(VLT_PROJECT_VERSION) },
        { "CFBundleVersion", QString::fromUtf8(build::buildNumber) },
        { "CFBundleIconFile", QStringLiteral(VLT_BUNDLE_ICON) },
        { "CFBundlePackageType", QStringLiteral("APPL") },
        { "CFBundleInfoDictionaryVersion", QStringLiteral("6.0") },
        { "LSMinimumSystemVersion", QStringLiteral(VLT_MACOS_DEPLOYMENT_TARGET) },
        { "LSApplicationCategoryType", QStringLiteral("public.app-category.developer-tools") },
        { "NSHumanReadableCopyright", QStringLiteral(VLT_COPYRIGHT) },
    };
    for (const Entry &entry : entries) {
        SCOPED_TRACE(entry.key);
        // Compares an optional with a QString: a missing key fails here under the key named by the
        // trace, and the loop goes on to the other entries.
        EXPECT_EQ(text(info.get(), entry.key), entry.value);
    }

    plist_t highResolution = plist_dict_get_item(info.get(), "NSHighResolutionCapable");
    // Fatal, because the boolean can only be read from a node of that type; the string "true"
    // would not pass.
    ASSERT_TRUE(highResolution && plist_get_node_type(highResolution) == PLIST_BOOLEAN);
    uint8_t capable = 0;
    plist_get_bool_val(highResolution, &capable);
    EXPECT_TRUE(capable);

    // A minimum no older than the product's own.
    EXPECT_GE(QVersionNumber::fromString(*text(info.get(), "LSMinimumSystemVersion")),
        QVersionNumber(14, 0));
    EXPECT_FALSE(text(info.get(), "NSHumanReadableCopyright")->isEmpty());

    // The icon it names is the one the build made, where the bundle's resources take it from.
    EXPECT_EQ(QFileInfo(QStringLiteral(VLT_BUNDLE_ICON_FILE)).fileName(),
        *text(info.get(), "CFBundleIconFile") + QStringLiteral(".icns"));
    // `size()` is 0 for a file that doesn't exist, so this covers both a missing and an empty
    // icon.
    EXPECT_TRUE(QFileInfo(QStringLiteral(VLT_BUNDLE_ICON_FILE)).size() > 0);
}

#ifndef Q_OS_MACOS
// On a Mac the application reads these from its bundle; a test program is no bundle. Elsewhere
// they come from the build settings the Info.plist is made of, and must agree with it.
TEST(AppBundle, telemetry_reports_the_version_pair_of_the_info_plist_and_the_store_its_identifier)
{
    const Plist info = builtInfoPlist();
    ASSERT_TRUE(info);
    // A missing key becomes an empty text here, which the fatal checks below turn into a failure
    // before the texts are put together.
    const QString shortVersion = text(info.get(), "CFBundleShortVersionString").value_or("");
    const QString version = text(info.get(), "CFBundleVersion").value_or("");
    ASSERT_FALSE(shortVersion.isEmpty());
    ASSERT_FALSE(version.isEmpty());

    // The pair is written as version, space, build number in parentheses: 1.2 and 34 give "1.2
    // (34)".
    EXPECT_EQ(TelemetryService::Configuration::bundleAppVersion(),
        shortVersion + QStringLiteral(" (") + version + QStringLiteral(")"));
    EXPECT_EQ(TelemetryService::Configuration::live().appVersion,
        TelemetryService::Configuration::bundleAppVersion());
    EXPECT_EQ(MainBundle::identifier(), text(info.get(), "CFBundleIdentifier"));
}
#endif

} // namespace
} // namespace qora
