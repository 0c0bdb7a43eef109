#include "QORAEngine/Services/Adoptium/AdoptiumAPI.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QList>
#include <QTextBoundaryFinder>
#include <QUrlQuery>

#include <algorithm>
#include <optional>

namespace qora {

namespace {

// The reply records; keys are exactly the field names. Every element must decode, as with a
// strict decoder, even though only the first is looked at.
struct Installer {
    QString link;
    QString checksum;
    QString name;
    std::optional<qint64> size;
};

struct Binary {
    std::optional<Installer> installer; // absent or null is allowed
};

struct Asset {
    Binary binary;
    // Spelled like the JSON key it is read from.
    QString release_name;
};

// The texts the platform's JSON decoder gives for a reply of the wrong shape or with a hole.
constexpr int decodingWrongShapeCode = 4864;
constexpr int decodingMissingCode = 4865;

AdoptiumAPI::DecodingError wrongShape()
{
    return AdoptiumAPI::DecodingError(QStringLiteral("NSCocoaErrorDomain"), decodingWrongShapeCode,
        QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

AdoptiumAPI::DecodingError missing()
{
    return AdoptiumAPI::DecodingError(QStringLiteral("NSCocoaErrorDomain"), decodingMissingCode,
        QStringLiteral("The data couldn’t be read because it is missing."));
}

// Keeps two failures apart: an absent or null value is reported as missing, a value of another
// type as wrongly shaped.
QJsonObject requireObject(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        throw missing();
    if (!value.isObject())
        throw wrongShape();
    return value.toObject();
}

QString requireString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // QJsonObject gives Undefined for an absent key. Without these tests toString() would turn a
    // hole or a number into an empty string.
    if (value.isNull() || value.isUndefined())
        throw missing();
    if (!value.isString())
        throw wrongShape();
    return value.toString();
}

// Only a bound for the download: a size that is no positive whole number counts as none.
std::optional<qint64> statedSize(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double size = value.toDouble();
    if (!(size >= 1 && size <= 9.0e15) || size != double(qint64(size)))
        return std::nullopt;
    return qint64(size);
}

Asset decodeAsset(const QJsonValue &value)
{
    const QJsonObject object = requireObject(value);
    const QJsonObject binary = requireObject(object.value(QLatin1String("binary")));
    Asset asset;
    const QJsonValue installer = binary.value(QLatin1String("installer"));
    if (!installer.isNull() && !installer.isUndefined()) {
        const QJsonObject fields = requireObject(installer);
        asset.binary.installer = Installer { requireString(fields, QStringLiteral("link")),
            requireString(fields, QStringLiteral("checksum")),
            requireString(fields, QStringLiteral("name")),
            statedSize(fields.value(QLatin1String("size"))) };
    }
    asset.release_name = requireString(object, QStringLiteral("release_name"));
    return asset;
}

QList<Asset> decodeAssets(const QByteArray &body)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // Valid JSON with an object at the top is refused as well. An empty array passes and yields an
    // empty list, which assetFromReply() reports as no installer.
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        throw wrongShape();
    QList<Asset> assets;
    for (const QJsonValue &element : document.array())
        assets.append(decodeAsset(element));
    return assets;
}

// Counts user-perceived characters, not UTF-16 units: a letter followed by a combining accent is
// one, although size() says two.
qsizetype characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // The finder starts at position 0 and returns -1 past the end, so empty text counts as 0.
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

Error apiError(AdoptiumAPI::ErrorCode code, QString message)
{
    return Error(QString::fromLatin1(AdoptiumAPI::errorDomain), code, std::move(message));
}

} // namespace

HTTPRequest AdoptiumAPI::request(int major, const QString &architecture) const
{
    QUrl url = baseURL;
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        throw URLError(URLError::Kind::badURL, QStringLiteral("unsupported URL"));
    QString basePath = url.path();
    // Trailing slashes go first, so a base path of "/api/" and major 21 give
    // "/api/v3/assets/latest/21/hotspot" without a double slash.
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    // arg() applies to the literal before the join, so a "%1" inside the base path would stay
    // untouched.
    url.setPath(basePath + QStringLiteral("/v3/assets/latest/%1/hotspot").arg(major));

    QUrlQuery query;
    query.addQueryItem(QStringLiteral("architecture"), architecture);
    query.addQueryItem(QStringLiteral("image_type"), QStringLiteral("jdk"));
    query.addQueryItem(QStringLiteral("os"), QStringLiteral("mac"));
    // Replaces any query that the base URL had.
    url.setQuery(query);
    // Checked again because the new path or query can make a valid base URL invalid.
    if (!url.isValid())
        throw URLError(URLError::Kind::badURL, QStringLiteral("unsupported URL"));

    HTTPRequest request;
    request.url = url;
    request.method = "GET";
    request.headers = { { "Accept", "application/json" } };
    request.timeout = requestTimeout;
    request.maximumBodySize = maximumReplySize;
    return request;
}

AdoptiumAPI::AssetMetadata AdoptiumAPI::latestInstaller(
    int major, const QString &architecture, std::stop_token stop) const
{
    const auto [body, response] = http->data(request(major, architecture), stop);
    // Any other status, even another 2xx, ends here without the body being decoded.
    if (response.statusCode != 200)
        throw URLError(URLError::Kind::badServerResponse,
            QStringLiteral("The Adoptium release service answered with HTTP status %1.")
                .arg(response.statusCode));
    return assetFromReply(body, major, architecture);
}

AdoptiumAPI::AssetMetadata AdoptiumAPI::assetFromReply(
    const QByteArray &body, int major, const QString &architecture)
{
    const QList<Asset> assets = decodeAssets(body);
    if (assets.isEmpty() || !assets.first().binary.installer)
        throw apiError(noInstallerAsset,
            QStringLiteral("No installer asset for Java %1 on %2").arg(major).arg(architecture));
    const Asset &asset = assets.first();
    const Installer &installer = *asset.binary.installer;

    const QUrl link(installer.link, QUrl::StrictMode);
    if (installer.link.isEmpty() || !isAcceptableDownloadURL(link))
        throw apiError(invalidInstallerURL, QStringLiteral("Invalid installer URL from Adoptium"));

    const QString checksum = installer.checksum.toLower();
    const qsizetype count = characterCount(checksum);
    if (count != 64)
        throw apiError(unexpectedChecksumFormat,
            QStringLiteral("Unexpected checksum format from Adoptium (%1 chars)").arg(count));

    return AssetMetadata { link, checksum, installer.name, asset.release_name, installer.size };
}

qint64 AdoptiumAPI::downloadLimit(const AssetMetadata &asset, qint64 ceiling)
{
    return std::min(asset.size.value_or(ceiling), ceiling);
}

bool AdoptiumAPI::isAcceptableDownloadURL(const QUrl &url)
{
    return isSecureOrLoopbackURL(url);
}

} // namespace qora
