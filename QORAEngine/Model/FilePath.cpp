/*
 * Converts between file URLs and local path text without touching the disk, keeping a trimmed form
 * apart from the exact one.
 */
#include "QORAEngine/Model/FilePath.h"

namespace qora {

QString plainPath(const QUrl &url)
{
    return withoutTrailingSlashes(url.toLocalFile());
}

QString withoutTrailingSlashes(const QString &path)
{
    QString trimmed = path;
    // The size test protects the root: "/a//" becomes "/a", but "//" stops at "/".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed;
}

QUrl localFileURL(const QString &path)
{
    if (!path.startsWith(QLatin1String("//")))
        return QUrl::fromLocalFile(path);
    // An empty authority keeps the whole text as the path ("file:////name/…").
    QUrl url;
    url.setScheme(QStringLiteral("file"));
    url.setHost(QString());
    url.setPath(path, QUrl::DecodedMode);
    return url;
}

QString exactPath(const QUrl &url)
{
    return url.toLocalFile();
}

} // namespace qora
