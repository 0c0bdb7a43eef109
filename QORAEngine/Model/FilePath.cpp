#include "QORAEngine/Model/FilePath.h"

namespace qora {

QString plainPath(const QUrl &url)
{
    QString path = url.toLocalFile();
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace qora
