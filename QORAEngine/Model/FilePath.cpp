#include "QORAEngine/Model/FilePath.h"

namespace qora {

QString plainPath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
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
