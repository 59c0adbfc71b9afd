#include "server/request_policy.h"

#include <QUrl>
#include <QUrlQuery>

#include "server/show_api.h"

namespace np {

namespace {

// Compares without stopping at the first difference, so the time taken tells nothing.
bool SameSecret(const QByteArray& given, const std::string& token) {
    if (std::size_t(given.size()) != token.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        diff |= static_cast<unsigned char>(given[qsizetype(i)] ^ token[i]);
    return diff == 0;
}

}  // namespace

TTokenShown ShownToken(const TApiRequest& request, const std::string& token) {
    if (token.empty()) return TTokenShown::kRight;
    bool shown = false;
    const QByteArray authorization = request.Header("authorization").trimmed();
    if (authorization.startsWith("Bearer ")) {
        if (SameSecret(authorization.mid(7).trimmed(), token)) return TTokenShown::kRight;
        shown = true;
    }
    for (const QByteArray& cookie : request.Header("cookie").split(';')) {
        const QByteArray pair = cookie.trimmed();
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0 || pair.left(eq) != kTokenCookie) continue;
        if (SameSecret(QByteArray::fromPercentEncoding(pair.mid(eq + 1)), token))
            return TTokenShown::kRight;
        shown = true;
    }
    return shown ? TTokenShown::kWrong : TTokenShown::kNone;
}

bool CarriesToken(const TApiRequest& request, const std::string& token) {
    return ShownToken(request, token) == TTokenShown::kRight;
}

bool FromOtherSite(const TApiRequest& request) {
    const QByteArray origin = request.Header("origin");
    if (origin.isEmpty()) return false;
    const QUrl url(QString::fromLatin1(origin));
    QString authority = url.host(QUrl::FullyEncoded);
    if (authority.contains(':')) authority = '[' + authority + ']';
    if (url.port() != -1) authority += ':' + QString::number(url.port());
    return authority.compare(QString::fromLatin1(request.Header("host")), Qt::CaseInsensitive) != 0;
}

TRequestPolicy::TRequestPolicy(THostPolicy hosts, std::string token)
    : hosts_(std::move(hosts)), token_(std::move(token)) {}

std::optional<TApiReply> TRequestPolicy::Refusal(const TApiRequest& request, bool guarded) const {
    // First of all: a rebound name must learn nothing, not even which paths exist. An Origin
    // equal to an allowed Host then names an allowed host too.
    if (!hosts_.Allows(request.Header("host"))) return TApiReply::Refuse(421, Msg::ApiUnknownHost);
    if (!guarded) return std::nullopt;
    if (FromOtherSite(request)) return TApiReply::Refuse(403, Msg::ApiOtherSite);
    // A wrong token is told apart (RFC 6750's invalid_token), so that a stale cookie or a
    // mistyped token reads as wrong, not as missing.
    switch (ShownToken(request, token_)) {
        case TTokenShown::kRight:
            return std::nullopt;
        case TTokenShown::kNone: {
            TApiReply reply = TApiReply::Refuse(401, Msg::ApiNeedsToken);
            reply.headers.push_back({"WWW-Authenticate", "Bearer"});
            return reply;
        }
        case TTokenShown::kWrong: {
            TApiReply reply = TApiReply::Refuse(401, Msg::ApiWrongToken);
            reply.headers.push_back({"WWW-Authenticate", R"(Bearer error="invalid_token")"});
            return reply;
        }
    }
    return std::nullopt;
}

// HttpOnly: no script of the page, nor anything injected into it, can read the token back;
// SameSite=Strict: no other site's page makes the browser send it. Kept a month, as a phone
// returns to the page days later.
QByteArray TRequestPolicy::TokenCookie(const TApiRequest& request) const {
    if (token_.empty()) return {};
    const QUrlQuery query(QString::fromLatin1(request.query));
    if (!query.hasQueryItem(QStringLiteral("token"))) return {};
    const QByteArray given =
        query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
    if (!SameSecret(given, token_)) return {};
    return QByteArray(kTokenCookie) + '=' + QByteArray(token_.c_str()).toPercentEncoding() +
           "; Path=/; Max-Age=2592000; HttpOnly; SameSite=Strict";
}

}  // namespace np
