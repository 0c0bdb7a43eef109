#include "QORAEngine/Services/Platform/HTTPFetching.h"

namespace qora {

namespace {

// A number from 0 to 255 in decimal digits, "0" itself the only one that starts with a zero.
bool isDecimalOctet(QStringView part)
{
    if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.front() == u'0'))
        return false;
    int value = 0;
    for (const QChar c : part) {
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value <= 255;
}

} // namespace

bool isLoopbackHost(const QString &host)
{
    if (host == QLatin1String("localhost") || host == QLatin1String("::1"))
        return true;
    const QList<QStringView> parts = QStringView(host).split(u'.');
    if (parts.size() != 4 || parts.first() != QLatin1String("127"))
        return false;
    for (const QStringView part : parts)
        if (!isDecimalOctet(part))
            return false;
    return true;
}

bool isSecureOrLoopbackURL(const QUrl &url)
{
    // The host as it goes on the wire (an international name in its ASCII form).
    const QString host = url.host(QUrl::FullyEncoded);
    if (!url.isValid() || host.isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("https")
        || (scheme == QLatin1String("http") && isLoopbackHost(host));
}

} // namespace qora
