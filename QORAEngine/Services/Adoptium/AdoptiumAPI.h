#pragma once

#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"

#include <qora/BuildSettings.h>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace qora {

/**
 * Client of the Adoptium release API: where the macOS installer package of the latest Temurin JDK
 * for a major version and architecture is, and its published SHA-256 checksum.
 *
 * A value; `latestInstaller()` blocks its caller (run it off the main thread) and is safe to call
 * from several threads at once. One request per call, no caching, no retry.
 */
class AdoptiumAPI {
public:
    struct AssetMetadata {
        QUrl downloadURL;
        QString checksum; // lower-case, 64 characters
        QString filename;
        QString releaseName;
        /// The package's size in bytes as the reply states it; absent when it states none that is
        /// a positive whole number.
        std::optional<qint64> size {};
        bool operator==(const AssetMetadata &) const = default;
    };

    /// The most a package download may hold when the reply states no size: several times any
    /// Temurin package.
    static constexpr qint64 defaultMaximumPackageSize = qint64(2) << 30;
    /// Where a package download is stopped: the stated size, never more than `ceiling`.
    static qint64 downloadLimit(
        const AssetMetadata &asset, qint64 ceiling = defaultMaximumPackageSize);

    static constexpr const char errorDomain[] = "AdoptiumAPI";
    enum ErrorCode {
        noInstallerAsset = 1,
        invalidInstallerURL = 2,
        unexpectedChecksumFormat = 3,
    };

    /// The reply could not be read as a list of assets; the whole reply is rejected.
    class DecodingError : public Error {
    public:
        using Error::Error;
    };

    explicit AdoptiumAPI(std::shared_ptr<HTTPFetching> http)
        : http(std::move(http))
    {
    }

    /**
     * Throws Error (domain "AdoptiumAPI", codes 1–3), DecodingError, URLError badURL or
     * badServerResponse (any status but 200), URLError dataLengthExceedsMaximum (a reply longer
     * than `maximumReplySize`), and the HTTP layer's URLErrors unchanged. A stop
     * request on `stop` cancels the request (URLError cancelled).
     */
    AssetMetadata latestInstaller(int major,
        const QString &architecture = QString::fromLatin1(build::adoptiumArchitecture),
        std::stop_token stop = {}) const;

    /// The request `latestInstaller()` sends. Throws URLError badURL when no URL can be formed.
    HTTPRequest request(int major, const QString &architecture) const;

    /// The asset chosen from a status-200 reply body; the same errors as `latestInstaller()`.
    static AssetMetadata assetFromReply(
        const QByteArray &body, int major, const QString &architecture);

    /// Only HTTPS download addresses are trusted; plain HTTP only from this machine
    /// (isSecureOrLoopbackURL()).
    static bool isAcceptableDownloadURL(const QUrl &url);

    std::shared_ptr<HTTPFetching> http;
    QUrl baseURL = QUrl(QString::fromLatin1(build::adoptiumAPIBase));
    std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
    /// A release lookup answers in a few kilobytes; a longer reply (decoded size) fails with
    /// URLError dataLengthExceedsMaximum instead of filling the memory.
    qint64 maximumReplySize = HTTPRequest::defaultMaximumBodySize;
};

} // namespace qora
