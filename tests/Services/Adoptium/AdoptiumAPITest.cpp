/*
 * Checks how AdoptiumAPI turns a Java major and an architecture into a request, and a JSON reply
 * into installer metadata. Tests script the HTTP layer first, then call the API, then inspect the
 * result, the recorded requests or the error. Replies come mostly from one JSON helper with usable
 * defaults, so a test varies just the field it is about. Failures fall into three groups that the
 * tests keep apart: URLError for a bad base address, status or transport, Error with a code for an
 * unusable asset, and DecodingError for a body of the wrong shape.
 */
#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"

#include "tests/Services/Adoptium/ScriptedHTTP.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

#include <optional>

namespace qora {
namespace {

using test::ScriptedHTTP;

// Has the one accepted length; the rows with 63 and 65 characters below are refused. It is lower
// case already, so the API's lower-casing leaves it unchanged.
const QByteArray checksum64 = QByteArray(64, 'a');

// Pastes its arguments into the JSON without escaping, so a quote or backslash in one would break
// the document. The size argument is the whole member text, such as "size":null, which lets a test
// change its type as well as its value.
QByteArray asset(const QByteArray &link, const QByteArray &checksum,
    const QByteArray &name = "OpenJDK21U-jdk_aarch64_mac_hotspot_21.0.5_11.pkg",
    const QByteArray &release = "jdk-21.0.5+11", const QByteArray &size = R"("size":1)")
{
    return R"({"binary":{"architecture":"aarch64","installer":{"link":")" + link
        + R"(","checksum":")" + checksum + R"(","name":")" + name + R"(")"
        + (size.isEmpty() ? QByteArray() : "," + size) + R"(}},"release_name":")" + release
        + R"(","vendor":"eclipse"})";
}

// Reads checksum64 during its own initialization, so it must stay below that constant.
const QByteArray goodAsset = asset("https://github.com/adoptium/temurin21/x.pkg", checksum64);

// GoogleTest builds a new fixture for each test, so queued replies, recorded requests and a
// changed base address do not carry over.
class AdoptiumAPITest : public ::testing::Test {
protected:
    // Must be declared before the API object: members are initialized in declaration order, and
    // the API is constructed from this pointer. The test keeps its own share to script replies and
    // read requests.
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    AdoptiumAPI api { http };
};

TEST_F(AdoptiumAPITest, request_names_the_major_and_query_items_in_order)
{
    http->reply("[" + goodAsset + "]");
    api.latestInstaller(21, QStringLiteral("aarch64"));

    // ASSERT and not EXPECT, because calling first() on an empty list is undefined. The header
    // count further down guards its first() in the same way.
    ASSERT_EQ(http->requests().size(), 1);
    const HTTPRequest request = http->requests().first();
    EXPECT_EQ(request.url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(request.url.host(), QStringLiteral("api.adoptium.net"));
    EXPECT_EQ(request.url.path(), QStringLiteral("/v3/assets/latest/21/hotspot"));
    // Compared as one string, so the order of the items is part of what is checked, not just their
    // presence.
    EXPECT_EQ(request.url.query(), QStringLiteral("architecture=aarch64&image_type=jdk&os=mac"));
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.first().first, QByteArray("Accept"));
    EXPECT_EQ(request.headers.first().second, QByteArray("application/json"));
}

TEST_F(AdoptiumAPITest, query_values_are_encoded_so_they_decode_to_the_original_text)
{
    // Each text holds characters with a meaning in URLs. Left unencoded, "x64&os=linux" would end
    // the architecture at "x64" and add a second os item.
    for (const QString &architecture :
        { QStringLiteral("x64&os=linux"), QStringLiteral("a b+c"), QStringLiteral("ä/%#?") }) {
        // Goes through the encoded bytes and parses them again. StrictMode reports bad encoding as
        // an invalid URL, where the default tolerant mode would repair it and hide the mistake.
        const QUrl url(api.request(25, architecture).url.toEncoded(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << architecture.toStdString();
        EXPECT_EQ(url.path(), QStringLiteral("/v3/assets/latest/25/hotspot"));
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // Exactly three items show that the "&" stayed inside its value, and the check keeps the
        // indexing below within range.
        ASSERT_EQ(items.size(), 3) << architecture.toStdString();
        // The extra parentheses keep the comma inside the braces from being taken as a macro
        // argument separator.
        EXPECT_EQ(items[0], (QPair<QString, QString> { "architecture", architecture }));
        EXPECT_EQ(items[1], (QPair<QString, QString> { "image_type", "jdk" }));
        EXPECT_EQ(items[2], (QPair<QString, QString> { "os", "mac" }));
    }
}

TEST_F(AdoptiumAPITest, base_address_is_replaceable_and_a_trailing_slash_is_harmless)
{
    // The base ends in "/" and the API path starts after it, so plain joining could give "//v3";
    // the expected URL has a single slash there.
    api.baseURL = QUrl(QStringLiteral("http://127.0.0.1:8123/"));
    const QUrl url = api.request(17, QStringLiteral("x64")).url;
    EXPECT_EQ(url.toString(),
        QStringLiteral("http://127.0.0.1:8123/v3/assets/latest/17/hotspot"
                       "?architecture=x64&image_type=jdk&os=mac"));
}

TEST_F(AdoptiumAPITest, a_base_address_without_host_is_a_bad_url_and_sends_nothing)
{
    // This text has no scheme and no host, so the address is refused before a request is made. No
    // reply is queued because none should be needed.
    api.baseURL = QUrl(QStringLiteral("not a url"));
    try {
        api.latestInstaller(21, QStringLiteral("x64"));
        // FAIL returns from the test at once, so the request check after the block runs only when
        // the expected error was thrown.
        FAIL() << "no error";
    } catch (const URLError &error) {
        EXPECT_EQ(error.kind(), URLError::Kind::badURL);
    }
    EXPECT_TRUE(http->requests().isEmpty());
}

TEST_F(AdoptiumAPITest, the_first_asset_is_returned_with_its_checksum_lower_cased)
{
    // Sixteen hex digits repeated four times give the required 64 characters, with letters that
    // show the change of case.
    const QByteArray upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    // The second asset is usable too but differs in link, name, checksum and release, so picking
    // it would fail the comparison.
    http->reply("[" + asset("https://example.net/a.pkg", upper, "a.pkg", "jdk-25+36") + ","
        + asset("https://example.net/b.pkg", checksum64, "b.pkg", "other") + "]");

    const AdoptiumAPI::AssetMetadata metadata = api.latestInstaller(25, QStringLiteral("x64"));

    // Compares every listed field at once. The final 1 is the size that the helper writes by
    // default.
    EXPECT_EQ(metadata,
        (AdoptiumAPI::AssetMetadata { QUrl(QStringLiteral("https://example.net/a.pkg")),
            QString::fromLatin1(upper).toLower(), QStringLiteral("a.pkg"),
            QStringLiteral("jdk-25+36"), 1 }));
}

// The stated size bounds the download; one that is no positive whole number bounds nothing, and
// the download then stops at the fixed ceiling.
TEST_F(AdoptiumAPITest, the_installers_stated_size_is_read_when_it_is_a_positive_whole_number)
{
    constexpr qint64 ceiling = AdoptiumAPI::defaultMaximumPackageSize;
    const struct {
        const char *name;
        // The raw JSON member, inserted as it stands. Empty leaves out the member together with
        // its comma.
        QByteArray field;
        // What the metadata reports, which may exceed the ceiling: 1e12 is kept here although the
        // limit is capped. A value like 1e300 doesn't fit in qint64 and counts as no size.
        std::optional<qint64> size;
        // The stated size if it is below the ceiling, otherwise the ceiling: 197645312 stays as it
        // is, while 1e12 and a missing size both give the ceiling.
        qint64 limit;
    } cases[] = {
        { "a Temurin package's size", R"("size":197645312)", 197645312, 197645312 },
        { "no size", "", std::nullopt, ceiling },
        { "null", R"("size":null)", std::nullopt, ceiling },
        { "a text", R"("size":"197645312")", std::nullopt, ceiling },
        { "zero", R"("size":0)", std::nullopt, ceiling },
        { "negative", R"("size":-5)", std::nullopt, ceiling },
        { "a fraction", R"("size":1.5)", std::nullopt, ceiling },
        { "more than the ceiling", R"("size":1e12)", qint64(1e12), ceiling },
        { "beyond any whole number", R"("size":1e300)", std::nullopt, ceiling },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        http->reply("[" + asset("https://e.net/x.pkg", checksum64, "x.pkg", "r", c.field) + "]");
        const auto metadata = api.latestInstaller(25, QStringLiteral("x64"));
        EXPECT_EQ(metadata.size, c.size);
        EXPECT_EQ(AdoptiumAPI::downloadLimit(metadata), c.limit);
    }
}

// Codes 1, 2 and 3 stand for no installer, an unusable link and a checksum of the wrong length.
// The message is compared only for these, so decoding rows leave it empty.
struct ReplyCase {
    const char *name;
    QByteArray body;
    int code; // 0: a decoding error
    QString message;
};

TEST_F(AdoptiumAPITest, replies_that_do_not_give_a_usable_asset_fail_with_their_case)
{
    // A missing installer and a null one both decode and lead to code 1. A missing release_name or
    // a null binary fails earlier, as a decoding error.
    const QByteArray noInstaller = R"({"binary":{"os":"mac"},"release_name":"r"})";
    const QByteArray nullInstaller = R"({"binary":{"installer":null},"release_name":"r"})";
    // Two rows fix how the list is treated. Only the first element is considered, so a good second
    // one does not help; yet all elements are decoded, so a malformed later one spoils a good
    // first one.
    const ReplyCase cases[] = {
        { "empty list", "[]", 1, "No installer asset for Java 21 on aarch64" },
        { "first without installer, second with one", "[" + noInstaller + "," + goodAsset + "]", 1,
            "No installer asset for Java 21 on aarch64" },
        { "installer null", "[" + nullInstaller + "]", 1,
            "No installer asset for Java 21 on aarch64" },
        { "empty link", "[" + asset("", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "link that is no URL", "[" + asset("https://exa mple.net/a b", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "relative link", "[" + asset("/downloads/x.pkg", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "plain http from elsewhere", "[" + asset("http://example.net/x.pkg", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "loopback look-alike host",
            "[" + asset("http://127.0.0.1.evil.net/x.pkg", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "file link", "[" + asset("file:///etc/passwd", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "ftp link", "[" + asset("ftp://example.net/x.pkg", checksum64) + "]", 2,
            "Invalid installer URL from Adoptium" },
        { "checksum of 63", "[" + asset("https://e.net/x", QByteArray(63, 'A')) + "]", 3,
            "Unexpected checksum format from Adoptium (63 chars)" },
        { "checksum of 65", "[" + asset("https://e.net/x", QByteArray(65, 'a')) + "]", 3,
            "Unexpected checksum format from Adoptium (65 chars)" },
        { "empty checksum", "[" + asset("https://e.net/x", "") + "]", 3,
            "Unexpected checksum format from Adoptium (0 chars)" },
        { "object instead of list", goodAsset, 0, {} },
        { "not JSON", "<html>busy</html>", 0, {} },
        { "missing release_name", R"([{"binary":{"installer":null}}])", 0, {} },
        { "binary null", R"([{"binary":null,"release_name":"r"}])", 0, {} },
        { "installer without name",
            R"([{"binary":{"installer":{"link":"https://e.net/x","checksum":"c"}},"release_name":"r"}])",
            0, {} },
        { "checksum that is a number",
            R"([{"binary":{"installer":{"link":"https://e.net/x","checksum":1,"name":"n"}},"release_name":"r"}])",
            0, {} },
        { "a later element that does not decode", "[" + goodAsset + R"(,{"binary":{}}])", 0, {} },
        { "element that is not an object", "[" + goodAsset + ",7]", 0, {} },
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        http->reply(c.body);
        try {
            api.latestInstaller(21, QStringLiteral("aarch64"));
            // ADD_FAILURE records the failure without leaving the test, so the remaining rows
            // still run.
            ADD_FAILURE() << "no error";
        } catch (const AdoptiumAPI::DecodingError &) {
            // Handlers are tried in order, so this one has to precede the one for Error to see
            // decoding errors first if they are also an Error. Code 0 marks the rows that belong
            // here.
            EXPECT_EQ(c.code, 0);
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("AdoptiumAPI"));
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}

// Plain HTTP only where it cannot leave the machine: a look-alike of a loopback address is a host
// name that the resolver may send anywhere.
TEST_F(AdoptiumAPITest, plain_http_links_are_accepted_only_to_a_loopback_address_in_standard_form)
{
    const struct {
        QByteArray link;
        bool accepted;
    } cases[] = {
        { "http://127.0.0.1:4321/x.pkg", true },
        { "http://127.255.9.200/x.pkg", true },
        { "http://localhost/x.pkg", true },
        { "http://LocalHost:8080/x.pkg", true },
        { "http://[::1]:80/x.pkg", true },
        { "HTTPS://download.example.net/x.pkg", true },
        { "https://127.097.0.0/x.pkg", true }, // a host name, but over HTTPS
        { "http://127.097.0.0/x.pkg", false },
        { "http://0127.09.0.0/x.pkg", false },
        { "http://127.0.0.256/x.pkg", false },
        { "http://127.0.0.1./x.pkg", false },
        { "http://127.0.0.1.evil.net/x.pkg", false },
        { "http://127.0.0.1e/x.pkg", false },
        { "http://128.0.0.1/x.pkg", false },
        { "http://localhost.evil.net/x.pkg", false },
        { "http://[::ffff:127.0.0.1]/x.pkg", false },
        { "http://[::2]/x.pkg", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        http->reply("[" + asset(c.link, checksum64) + "]");
        try {
            const QUrl url = api.latestInstaller(21, QStringLiteral("x64")).downloadURL;
            // Reached only when nothing was thrown, so it fails for rows that expect a refusal and
            // shows the URL that was let through.
            EXPECT_TRUE(c.accepted) << "accepted as " << url.toString().toStdString();
            EXPECT_EQ(url, QUrl(QString::fromLatin1(c.link)));
        } catch (const Error &error) {
            EXPECT_FALSE(c.accepted) << error.localizedDescription().toStdString();
            EXPECT_EQ(error.code(), AdoptiumAPI::invalidInstallerURL);
        }
    }
    // Forms that the address parser itself reads as a loopback address go out in the standard
    // form, and only then are they accepted.
    for (const QByteArray &link : { QByteArray("http://127.0.0.01/x.pkg"),
             QByteArray("http://127.000.000.001/x.pkg"), QByteArray("http://0x7f.0.0.1/x.pkg"),
             QByteArray("http://2130706433/x.pkg"), QByteArray("http://127.1/x.pkg") }) {
        SCOPED_TRACE(link.toStdString());
        http->reply("[" + asset(link, checksum64) + "]");
        // All five spellings denote one address: 0x7f is 127, and 2130706433 is 127 * 16777216 +
        // 1. Comparing the encoded bytes shows that the rewritten form is what the caller gets.
        EXPECT_EQ(api.latestInstaller(21, QStringLiteral("x64")).downloadURL.toEncoded(),
            QByteArray("http://127.0.0.1/x.pkg"));
    }
}

TEST_F(AdoptiumAPITest, any_status_but_200_is_a_bad_server_response_whatever_the_body)
{
    // Includes 201 and 204, which are successes in HTTP terms. The body is a usable asset every
    // time, so only the status can cause the error.
    for (const int status : { 204, 201, 404, 500 }) {
        http->reply("[" + goodAsset + "]", status);
        try {
            api.latestInstaller(21, QStringLiteral("x64"));
            ADD_FAILURE() << "no error for " << status;
        } catch (const URLError &error) {
            EXPECT_EQ(error.kind(), URLError::Kind::badServerResponse) << status;
        }
    }
}

TEST_F(AdoptiumAPITest, transport_errors_and_the_stop_token_reach_the_http_layer_unchanged)
{
    std::stop_source stop;
    // Installs a handler in place of a fixed reply, so the test can look at the token the HTTP
    // layer receives. The return type is spelled out because the body only throws, and it would
    // otherwise be deduced as void.
    http->onData(
        [&](const HTTPRequest &, std::stop_token token) -> std::pair<QByteArray, HTTPResponse> {
            EXPECT_TRUE(token.stop_requested());
            throw URLError(URLError::Kind::timedOut, QStringLiteral("timed out"));
        });
    // Requested before the call, so the handler can recognize the token by its state. The call
    // must still reach the HTTP layer and leave the reaction to a stop to it.
    stop.request_stop();
    try {
        api.latestInstaller(21, QStringLiteral("x64"), stop.get_token());
        FAIL() << "no error";
    } catch (const URLError &error) {
        // Kind and text are both compared, so wrapping or rewording the transport error on its way
        // up would fail here.
        EXPECT_EQ(error.kind(), URLError::Kind::timedOut);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("timed out"));
    }
}

} // namespace
} // namespace qora
