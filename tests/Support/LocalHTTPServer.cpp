/*
 * Serves HTTP on a loopback port, one request per connection, with replies that a handler scripts
 * down to delays, chunks, dropped connections and bodies that never end. One thread accepts
 * connections and gives each its own worker thread, which reads the request, records it, calls the
 * handler and writes the reply. The mutex guards the handler, the recorded requests and the worker
 * list, while an atomic stop flag ends the loops, which wait in steps of 50 ms. The reply builders
 * also make gzip data by hand, including a compressed body that expands without end.
 */
#include "tests/Support/LocalHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>
#include <stdexcept>

namespace qora::test {

namespace {

const char *reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 408:
        return "Request Timeout";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One send() may take only part of the data, so this repeats until all of it has gone.
// MSG_NOSIGNAL turns a connection closed by the client into a false result; otherwise SIGPIPE
// would end the whole test program.
bool sendAll(int socket, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

// Deflate's bit stream (RFC 1951): values go in from their lowest bit, Huffman codes from their
// highest.
class BitWriter {
public:
    void value(quint32 bits, int count)
    {
        for (int i = 0; i < count; ++i)
            bit((bits >> i) & 1);
    }
    void code(quint32 bits, int count)
    {
        for (int i = count - 1; i >= 0; --i)
            bit((bits >> i) & 1);
    }
    QByteArray bytes() const { return m_bytes; }
    bool aligned() const { return m_used == 0; }

private:
    // `m_used` counts the bits taken in the last byte, and 0 means that the next bit needs a new
    // byte. For example, value(0, 1) then value(1, 2) put in the bits 0, 1, 0, which leaves 0x02
    // in the first byte.
    void bit(quint32 set)
    {
        if (m_used == 0)
            m_bytes.append('\0');
        if (set)
            m_bytes.back() = char(quint8(m_bytes.back()) | (1u << m_used));
        m_used = (m_used + 1) % 8;
    }
    QByteArray m_bytes;
    int m_used = 0;
};

// A block that is not the last one, with the fixed codes: an optional literal, then `matches`
// copies of the 258 bytes before (length code 285, distance 1), then the end of the block. With
// 8k + 6 matches it ends on a byte boundary, so the block can be repeated as it is.
QByteArray deflateBlock(std::optional<char> literal, int matches)
{
    BitWriter out;
    out.value(0, 1); // not the last block
    out.value(1, 2); // fixed Huffman codes
    // The 8-bit codes from 0x30 cover only the literals 0 to 143, so the literal must lie in that
    // range. A space (32) becomes 0x50.
    if (literal)
        out.code(0x30 + quint8(*literal), 8);
    for (int i = 0; i < matches; ++i) {
        out.code(0xc5, 8); // length 258
        out.code(0, 5); // distance 1
    }
    out.code(0, 7); // end of block
    // The block takes 3 + 13 * matches + 7 bits, and a literal adds 8. Six matches give 88 bits,
    // or 11 bytes, and every 8 more add 13 whole bytes.
    if (!out.aligned())
        throw std::logic_error("a repeated deflate block must end on a byte boundary");
    return out.bytes();
}

} // namespace

QByteArray HTTPServerRequest::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated. An absent header and one with an empty value
    // both read as empty.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

HTTPServerReply HTTPServerReply::redirect(const QByteArray &location, int status)
{
    HTTPServerReply reply;
    reply.status = status;
    reply.headers.append({ QByteArray("Location"), location });
    return reply;
}

HTTPServerReply HTTPServerReply::json(const QByteArray &body, int status)
{
    HTTPServerReply reply;
    reply.status = status;
    reply.headers.append({ QByteArray("Content-Type"), QByteArray("application/json") });
    reply.body = body;
    return reply;
}

HTTPServerReply HTTPServerReply::gzippedJSON(const QByteArray &body, int status)
{
    HTTPServerReply reply = json(gzip(body), status);
    reply.headers.append({ QByteArray("Content-Encoding"), QByteArray("gzip") });
    return reply;
}

QByteArray HTTPServerReply::gzip(const QByteArray &data)
{
    // Built once, on the first call; initialisation of a static is thread-safe, so handlers on
    // several workers may compress at the same time.
    static const auto table = [] {
        std::array<quint32, 256> entries {};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    quint32 crc = 0xffffffffu;
    for (const char byte : data)
        crc = table[(crc ^ quint8(byte)) & 0xff] ^ (crc >> 8);
    crc ^= 0xffffffffu;

    // qCompress gives a 4-byte length and a zlib stream: a 2-byte header, the deflate data and a
    // 4-byte checksum. A gzip member wraps the same deflate data differently.
    const QByteArray zlib = qCompress(data, 9);
    // The length is passed because the header contains zero bytes, at which a plain C string would
    // end.
    QByteArray member("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10);
    member += zlib.mid(6, zlib.size() - 10);
    // The trailer is the checksum, then the uncompressed size modulo 2^32, each with its lowest
    // byte first.
    const quint32 size = quint32(data.size());
    for (const quint32 value : { crc, size })
        for (int shift = 0; shift < 32; shift += 8)
            member += char((value >> shift) & 0xff);
    return member;
}

HTTPServerReply HTTPServerReply::endless(const QByteArray &piece)
{
    HTTPServerReply reply;
    reply.endlessPiece = piece;
    return reply;
}

HTTPServerReply HTTPServerReply::endlessGzippedJSON()
{
    // Has the 8k + 6 form that deflateBlock() needs. Each block is 13,011 bytes long and expands
    // to 8006 * 258 = 2,065,548 spaces.
    constexpr int matches = 8 * 1000 + 6;
    HTTPServerReply reply = json(
        QByteArray("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03", 10) + deflateBlock(' ', matches));
    reply.headers.append({ QByteArray("Content-Encoding"), QByteArray("gzip") });
    // Needs no literal: distance 1 reaches back into the block before, whose last byte is a space.
    // No block is marked as the last, so a decoder keeps expecting more.
    reply.endlessPiece = deflateBlock(std::nullopt, matches);
    return reply;
}

LocalHTTPServer::LocalHTTPServer(Handler handler)
    : m_handler(std::move(handler))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket() failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname() reads back below, so servers
    // running side by side don't collide.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listener, 64) != 0)
        throw std::runtime_error("bind/listen on 127.0.0.1 failed");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length);
    m_port = ntohs(address.sin_port);
    // Started last, since the loop uses the listener. Clients may connect as soon as the
    // constructor returns: the listen queue holds them until the loop accepts.
    m_acceptor = std::thread([this] { acceptLoop(); });
}

LocalHTTPServer::~LocalHTTPServer()
{
    stop();
}

// `pathAndQuery` must start with a slash, because it directly follows the port number.
QUrl LocalHTTPServer::url(const QString &pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

QList<HTTPServerRequest> LocalHTTPServer::requests() const
{
    // A list of its own rather than a shared copy: Qt decides whether to detach with a relaxed
    // read of the share count, so a shared list handed to another thread races with the next
    // append here.
    std::lock_guard lock(m_mutex);
    QList<HTTPServerRequest> copy;
    copy.reserve(m_requests.size());
    for (const HTTPServerRequest &request : m_requests)
        copy.append(request);
    return copy;
}

// Requests that have already taken their copy of the old handler in serve() still finish with it.
void LocalHTTPServer::setHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Only the first call does the work, so the destructor may follow an explicit stop(). It must not
// be called from a handler, which runs on one of the worker threads joined here.
void LocalHTTPServer::stop()
{
    if (m_stopping.exchange(true))
        return;
    m_stopped.notify_all();
    ::shutdown(m_listener, SHUT_RDWR);
    // The acceptor is joined before the workers are collected, so that no worker can be added
    // afterwards and missed.
    if (m_acceptor.joinable())
        m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> workers;
    {
        // The list is taken under the lock but joined without it: workers lock the same mutex in
        // serve() and pause(), so joining while holding it would deadlock.
        std::lock_guard lock(m_mutex);
        workers.swap(m_workers);
    }
    for (auto &worker : workers)
        worker.join();
}

// `piece` must not be empty, since the offset is taken modulo its size.
void LocalHTTPServer::sendEndlessly(int client, const QByteArray &piece)
{
    // Never blocked for long, so that a client that stops reading cannot hold up stop().
    qsizetype offset = 0;
    while (!m_stopping) {
        pollfd descriptor { client, POLLOUT, 0 };
        if (::poll(&descriptor, 1, 50) < 0)
            return;
        if (descriptor.revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        if (!(descriptor.revents & POLLOUT))
            continue;
        const ssize_t sent = ::send(client, piece.constData() + offset,
            size_t(piece.size() - offset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return;
        // A send may end inside the piece, and the next one goes on from there. With 10 bytes and
        // offset 7, sending 3 wraps to 0.
        if (sent > 0)
            offset = (offset + sent) % piece.size();
    }
}

// Returns true when the time has passed and the server is still running, false when it is
// stopping. The wait releases the mutex, so other workers carry on meanwhile.
bool LocalHTTPServer::pause(std::chrono::milliseconds duration)
{
    if (duration.count() <= 0)
        return !m_stopping;
    std::unique_lock lock(m_mutex);
    return !m_stopped.wait_for(lock, duration, [this] { return m_stopping.load(); });
}

void LocalHTTPServer::acceptLoop()
{
    while (!m_stopping) {
        pollfd descriptor { m_listener, POLLIN, 0 };
        if (::poll(&descriptor, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        // The thread is added under the lock because stop() swaps the list out. Finished workers
        // stay in it until then.
        std::lock_guard lock(m_mutex);
        m_workers.emplace_back([this, client] { serve(client); });
    }
}

void LocalHTTPServer::serve(int client)
{
    QByteArray received;
    qsizetype headerEnd = -1;
    char buffer[16384];
    // The whole buffer is searched each time, as the blank line may arrive split between two
    // reads.
    while ((headerEnd = received.indexOf("\r\n\r\n")) < 0) {
        pollfd descriptor { client, POLLIN, 0 };
        if (m_stopping || ::poll(&descriptor, 1, 50) < 0) {
            ::close(client);
            return;
        }
        // A hang-up also goes on to recv(), whose result of 0 then ends the worker; such an
        // incomplete request is never recorded.
        if (!(descriptor.revents & (POLLIN | POLLHUP)))
            continue;
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        if (count <= 0) {
            ::close(client);
            return;
        }
        received.append(buffer, count);
    }

    HTTPServerRequest request;
    const QList<QByteArray> lines = received.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    qsizetype contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({ name, value });
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            contentLength = value.toLongLong();
    }
    // The reads above may already have taken in part of the body; the 4 skips the blank line
    // itself.
    request.body = received.mid(headerEnd + 4);
    while (request.body.size() < contentLength && !m_stopping) {
        const ssize_t count = ::recv(client, buffer, sizeof buffer, 0);
        // A client that closes early still gets its request recorded and handled, with the shorter
        // body.
        if (count <= 0)
            break;
        request.body.append(buffer, count);
    }

    Handler handler;
    {
        // The request is recorded before its handler runs, so the handler finds it in requests().
        // Calling the handler outside the lock lets it use requests() and setHandler(), and lets
        // several requests be handled at once.
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        handler = m_handler;
    }
    const HTTPServerReply reply
        = handler ? handler(request) : HTTPServerReply { 404, {}, {}, {}, {}, false };

    // The delay comes first, so a dropped connection also waits before it closes without a byte
    // sent.
    if (pause(reply.delay) && !reply.dropConnection) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + reasonPhrase(reply.status) + "\r\n";
        for (const auto &[name, value] : reply.headers)
            head += name + ": " + value + "\r\n";
        // An endless reply announces no length; for the client, the body lasts until the
        // connection closes.
        if (reply.endlessPiece.isEmpty())
            head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (sendAll(client, head.constData(), head.size()) && pause(reply.bodyDelay)) {
            const int chunks = std::max(reply.bodyChunks, 1);
            // Rounded up, so 10 bytes in 3 chunks go as 4, 4 and 2. Small bodies may take fewer
            // chunks than asked: 4 bytes in 3 go as 2 and 2.
            const qsizetype chunkSize = (reply.body.size() + chunks - 1) / chunks;
            for (qsizetype offset = 0; offset < reply.body.size(); offset += chunkSize) {
                if (offset > 0 && !pause(reply.chunkInterval))
                    break;
                if (!sendAll(client, reply.body.constData() + offset,
                        std::min(chunkSize, reply.body.size() - offset)))
                    break;
            }
            // Follows the ordinary body, which for endlessGzippedJSON() holds the gzip header and
            // the first block.
            if (!reply.endlessPiece.isEmpty())
                sendEndlessly(client, reply.endlessPiece);
        }
    }
    ::shutdown(client, SHUT_RDWR);
    ::close(client);
}

} // namespace qora::test
