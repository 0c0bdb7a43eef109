#pragma once

#include <QString>

#include <exception>
#include <string>

namespace qora {

/**
 * A failure with a user-readable message, in an error domain named after its component
 * ("AdoptiumAPI", "PKGInstaller", …) and a small numeric code. `localizedDescription()` is the text
 * that screens show.
 */
class Error : public std::exception {
public:
    Error(QString domain, int code, QString localizedDescription)
        : m_domain(std::move(domain))
        , m_code(code)
        , m_description(std::move(localizedDescription))
        , m_what(m_description.toStdString())
    {
    }

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    const QString &localizedDescription() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_domain;
    int m_code;
    QString m_description;
    std::string m_what;
};

/// A transport failure of the HTTP layer, told apart by its kind.
class URLError : public Error {
public:
    enum class Kind {
        timedOut,
        cancelled,
        notConnectedToInternet, // no route, refused, or the host could not be resolved
        badURL, // malformed, or a scheme the HTTP layer does not accept
        badServerResponse, // the server's answer could not be read as HTTP
        dataLengthExceedsMaximum, // the reply is longer than the request accepts
        other,
    };

    static constexpr const char domainName[] = "NSURLErrorDomain";

    URLError(Kind kind, QString localizedDescription)
        : Error(QString::fromLatin1(domainName), codeFor(kind), std::move(localizedDescription))
        , m_kind(kind)
    {
    }

    Kind kind() const { return m_kind; }

    // The platform's standard codes, so callers that compare codes see familiar values.
    static constexpr int codeFor(Kind kind)
    {
        switch (kind) {
        case Kind::timedOut:
            return -1001;
        case Kind::cancelled:
            return -999;
        case Kind::notConnectedToInternet:
            return -1009;
        case Kind::badURL:
            return -1000;
        case Kind::badServerResponse:
            return -1011;
        case Kind::dataLengthExceedsMaximum:
            return -1103;
        case Kind::other:
            return -1;
        }
        return -1;
    }

private:
    Kind m_kind;
};

} // namespace qora
