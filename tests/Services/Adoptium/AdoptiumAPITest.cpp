/*
 * Exercises the lookup of the latest Java installer without a network. Each test scripts the HTTP
 * layer first, then calls the API, and finally inspects the recorded request, the returned
 * metadata or the error thrown. Together the tests fix the exact request, the rule that only the
 * first listed asset counts, the accepted links and checksums, and which error type each kind of
 * failure produces.
 */
#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"

#include "tests/Services/Adoptium/ScriptedHTTP.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace qora {
namespace {

using test::ScriptedHTTP;

// Exactly 64 characters, the one length the API accepts; the failure table tries 63 and 65 as the
// neighbours.
const QByteArray checksum64 = QByteArray(64, 'a');

// Builds one list element as JSON text by plain concatenation. Nothing is escaped, so arguments
// must not contain quotes or backslashes, and callers add the surrounding brackets themselves
// because the service answers with a list.
QByteArray asset(const QByteArray &link, const QByteArray &checksum,
    const QByteArray &name = "OpenJDK21U-jdk_aarch64_mac_hotspot_21.0.5_11.pkg",
    const QByteArray &release = "jdk-21.0.5+11")
{
    return R"({"binary":{"architecture":"aarch64","installer":{"link":")" + link
        + R"(","checksum":")" + checksum + R"(","name":")" + name
        + R"(","size":1}},"release_name":")" + release + R"(","vendor":"eclipse"})";
}

const QByteArray goodAsset = asset("https://github.com/adoptium/temurin21/x.pkg", checksum64);

// GoogleTest builds a new fixture for each test, so scripted replies, recorded requests and a
// changed baseURL do not carry over.
class AdoptiumAPITest : public ::testing::Test {
protected:
    // Has to be declared before api, since members are initialised in declaration order and api is
    // built from this pointer. The test keeps its own share so it can script replies and read
    // requests afterwards.
    std::shared_ptr<ScriptedHTTP> http = std::make_shared<ScriptedHTTP>();
    AdoptiumAPI api { http };
};

TEST_F(AdoptiumAPITest, request_names_the_major_and_query_items_in_order)
{
    // The reply is scripted before the call, because latestInstaller() needs its answer while it
    // runs.
    http->reply("[" + goodAsset + "]");
    api.latestInstaller(21, QStringLiteral("aarch64"));

    // ASSERT, because first() on an empty list is not allowed; the test has to stop here if
    // nothing was sent.
    ASSERT_EQ(http->requests().size(), 1);
    const HTTPRequest request = http->requests().first();
    EXPECT_EQ(request.url.scheme(), QStringLiteral("https"));
    EXPECT_EQ(request.url.host(), QStringLiteral("api.adoptium.net"));
    EXPECT_EQ(request.url.path(), QStringLiteral("/v3/assets/latest/21/hotspot"));
    // Compared as one string, so the order of the items is fixed too: architecture, image_type,
    // os.
    EXPECT_EQ(request.url.query(), QStringLiteral("architecture=aarch64&image_type=jdk&os=mac"));
    EXPECT_EQ(request.method, QByteArray("GET"));
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    ASSERT_EQ(request.headers.size(), 1);
    EXPECT_EQ(request.headers.first().first, QByteArray("Accept"));
    EXPECT_EQ(request.headers.first().second, QByteArray("application/json"));
}

TEST_F(AdoptiumAPITest, query_values_are_encoded_so_they_decode_to_the_original_text)
{
    // Each text would damage the query if inserted raw. "x64&os=linux" would split into a second
    // os item, and the "#" in the last one would cut off the rest as a fragment.
    for (const QString &architecture :
        { QStringLiteral("x64&os=linux"), QStringLiteral("a b+c"), QStringLiteral("ä/%#?") }) {
        // Goes through the encoded bytes, as a server would receive them, and parses them
        // strictly. Inspecting the original QUrl would not show whether its encoded form is
        // correct.
        const QUrl url(api.request(25, architecture).url.toEncoded(), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << architecture.toStdString();
        EXPECT_EQ(url.path(), QStringLiteral("/v3/assets/latest/25/hotspot"));
        const QUrlQuery query(url);
        const auto items = query.queryItems(QUrl::FullyDecoded);
        // An unescaped "&" from the first text would make four items instead of three. It also
        // guards the index accesses below.
        ASSERT_EQ(items.size(), 3) << architecture.toStdString();
        EXPECT_EQ(items[0], (QPair<QString, QString> { "architecture", architecture }));
        EXPECT_EQ(items[1], (QPair<QString, QString> { "image_type", "jdk" }));
        EXPECT_EQ(items[2], (QPair<QString, QString> { "os", "mac" }));
    }
}

TEST_F(AdoptiumAPITest, base_address_is_replaceable_and_a_trailing_slash_is_harmless)
{
    // The base ends in "/" and the appended path begins with one, so simple joining would give
    // "//v3"; the expected address has a single slash.
    api.baseURL = QUrl(QStringLiteral("http://127.0.0.1:8123/"));
    const QUrl url = api.request(17, QStringLiteral("x64")).url;
    EXPECT_EQ(url.toString(),
        QStringLiteral("http://127.0.0.1:8123/v3/assets/latest/17/hotspot"
                       "?architecture=x64&image_type=jdk&os=mac"));
}

TEST_F(AdoptiumAPITest, a_base_address_without_host_is_a_bad_url_and_sends_nothing)
{
    // Parsed leniently this is only a relative path, so there is no host to send to. The call must
    // fail with badURL before it reaches the HTTP layer, which the empty request list confirms.
    api.baseURL = QUrl(QStringLiteral("not a url"));
    try {
        api.latestInstaller(21, QStringLiteral("x64"));
        FAIL() << "no error";
    } catch (const URLError &error) {
        EXPECT_EQ(error.kind(), URLError::Kind::badURL);
    }
    EXPECT_TRUE(http->requests().isEmpty());
}

TEST_F(AdoptiumAPITest, the_first_asset_is_returned_with_its_checksum_lower_cased)
{
    // Sixteen characters repeated four times, so the length is a valid 64 and only the case of the
    // letters changes. The second asset is usable too but differs in every field, so picking it
    // would be noticed.
    const QByteArray upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
    http->reply("[" + asset("https://example.net/a.pkg", upper, "a.pkg", "jdk-25+36") + ","
        + asset("https://example.net/b.pkg", checksum64, "b.pkg", "other") + "]");

    const AdoptiumAPI::AssetMetadata metadata = api.latestInstaller(25, QStringLiteral("x64"));

    // The extra parentheses are needed: the preprocessor does not treat braces as grouping and
    // would split the initialiser at its commas.
    EXPECT_EQ(metadata,
        (AdoptiumAPI::AssetMetadata { QUrl(QStringLiteral("https://example.net/a.pkg")),
            QString::fromLatin1(upper).toLower(), QStringLiteral("a.pkg"),
            QStringLiteral("jdk-25+36") }));
}

// One reply body and the failure it must cause. Codes are 1 for no installer, 2 for an unusable
// link and 3 for a checksum of the wrong length. Rows with code 0 leave the message empty, as it
// is not compared for them.
struct ReplyCase {
    const char *name;
    QByteArray body;
    int code; // 0: a decoding error
    QString message;
};

TEST_F(AdoptiumAPITest, replies_that_do_not_give_a_usable_asset_fail_with_their_case)
{
    // An absent installer key and an explicit null are separate inputs that must both end in code
    // 1, not in a decoding error.
    const QByteArray noInstaller = R"({"binary":{"os":"mac"},"release_name":"r"})";
    const QByteArray nullInstaller = R"({"binary":{"installer":null},"release_name":"r"})";
    // The rows also fix the order of the checks. The whole list is decoded first, so a broken
    // later element fails even after a good one, and a missing release_name wins over a null
    // installer. Only then is the first element judged, and a usable second one does not rescue
    // it. The host 127.0.0.1.evil.net merely begins like a loopback address, so the host has to be
    // matched as a whole.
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
    // All rows share one api object, with one scripted reply for each call.
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        http->reply(c.body);
        try {
            api.latestInstaller(21, QStringLiteral("aarch64"));
            // ADD_FAILURE instead of FAIL, which would return from the test and skip the remaining
            // rows.
            ADD_FAILURE() << "no error";
        } catch (const AdoptiumAPI::DecodingError &) {
            // A row that expects code 1, 2 or 3 but ends in a decoding error fails here, because
            // its code is not 0.
            EXPECT_EQ(c.code, 0);
        } catch (const Error &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("AdoptiumAPI"));
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.localizedDescription(), c.message);
        }
    }
}

TEST_F(AdoptiumAPITest, loopback_http_and_https_links_are_accepted)
{
    // Plain http is accepted only for loopback hosts, here by IPv4 address, name and IPv6 address,
    // with or without a port. The last link shows that the scheme is matched without regard to
    // case.
    for (const QByteArray &link : { QByteArray("http://127.0.0.1:4321/x.pkg"),
             QByteArray("http://localhost/x.pkg"), QByteArray("http://[::1]:80/x.pkg"),
             QByteArray("HTTPS://download.example.net/x.pkg") }) {
        http->reply("[" + asset(link, checksum64) + "]");
        EXPECT_EQ(api.latestInstaller(21, QStringLiteral("x64")).downloadURL,
            QUrl(QString::fromLatin1(link)))
            << link.toStdString();
    }
}

TEST_F(AdoptiumAPITest, any_status_but_200_is_a_bad_server_response_whatever_the_body)
{
    // 201 and 204 belong to the success range, so a check for 2xx would let them through. The body
    // is a good asset each time, which leaves the status as the only reason to fail.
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
    // The return type must be spelled out: the lambda only throws, so it would otherwise be
    // deduced as void.
    http->onData(
        [&](const HTTPRequest &, std::stop_token token) -> std::pair<QByteArray, HTTPResponse> {
            // Proves that the token passed to latestInstaller() arrives here still connected to
            // its source.
            EXPECT_TRUE(token.stop_requested());
            throw URLError(URLError::Kind::timedOut, QStringLiteral("timed out"));
        });
    // Stop is requested before the call, yet the handler must still run and its timedOut error
    // must come out. The API neither returns early nor turns the error into a cancellation; that
    // is left to the HTTP layer.
    stop.request_stop();
    try {
        api.latestInstaller(21, QStringLiteral("x64"), stop.get_token());
        FAIL() << "no error";
    } catch (const URLError &error) {
        EXPECT_EQ(error.kind(), URLError::Kind::timedOut);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("timed out"));
    }
}

} // namespace
} // namespace qora
