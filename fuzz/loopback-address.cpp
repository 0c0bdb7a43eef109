// The check on where plain HTTP may go: only to this machine, as the transfer itself reads the
// address it is given.

#include "fuzz/FuzzSupport.h"

#include "QORAEngine/Services/Platform/HTTPFetching.h"

#include <QUrl>

#include <arpa/inet.h>

using namespace qora;

namespace {

// The host of an address as it goes to the transfer: after the scheme, past any user part, before
// the port, the path, the query and the fragment.
QByteArray hostSent(const QByteArray &encoded)
{
    const qsizetype start = encoded.indexOf(':');
    if (start < 0 || encoded.mid(start, 3) != "://")
        return {};
    QByteArray authority = encoded.mid(start + 3);
    for (const char end : { '/', '?', '#' })
        if (const qsizetype at = authority.indexOf(end); at >= 0)
            authority.truncate(at);
    if (const qsizetype at = authority.lastIndexOf('@'); at >= 0)
        authority.remove(0, at + 1);
    if (authority.startsWith('['))
        return authority.left(authority.indexOf(']') + 1);
    if (const qsizetype colon = authority.indexOf(':'); colon >= 0)
        authority.truncate(colon);
    return authority;
}

// This machine, judged by the C library's strict reader of dotted addresses: the text must read
// as an address of 127.0.0.0/8 and be exactly how that address is written.
bool namesThisMachine(const QByteArray &host)
{
    if (host == "localhost" || host == "[::1]")
        return true;
    in_addr address {};
    if (::inet_pton(AF_INET, host.constData(), &address) != 1)
        return false;
    char written[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address, written, sizeof written);
    return (ntohl(address.s_addr) >> 24) == 127 && host == written;
}

void check(const QUrl &url)
{
    if (url.scheme().toLower() != QLatin1String("http"))
        return;
    const QByteArray encoded = url.toEncoded();
    const bool accepted = isSecureOrLoopbackURL(url);
    if (accepted)
        fuzz::require(namesThisMachine(hostSent(encoded)), "plain HTTP goes only to this machine");
    if (url.isValid() && namesThisMachine(hostSent(encoded)))
        fuzz::require(accepted, "plain HTTP to this machine is accepted");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = fuzz::text(data, size);
    check(QUrl(text));
    check(QUrl(QStringLiteral("http://") + text + QStringLiteral(":8080/x.pkg")));
    check(QUrl(QStringLiteral("http://[") + text + QStringLiteral("]/x.pkg")));
    // A URL carries an IPv6 host without its brackets.
    const bool thisMachine = text == QLatin1String("::1")
        || (text != QLatin1String("[::1]") && namesThisMachine(text.toUtf8()));
    fuzz::require(isLoopbackHost(text) == thisMachine,
        "the host check reads addresses as the C library does");
    return 0;
}
