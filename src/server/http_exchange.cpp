/*
 * Translates between Beast's messages and the API's own request and reply, and picks the refusal
 * for what cannot be taken. The parser carries the size limits; an error it stops on becomes a 4xx
 * reply, and a head it did accept is judged once more by its full length and its encoding. A
 * request that passes is copied into one that owns its bytes, so it can outlive the parser and go
 * to another thread.
 */
#include "server/http_exchange.h"

#include <boost/beast/http/error.hpp>

namespace np {

TRequestParser::TRequestParser() {
    header_limit(std::uint32_t(kMaxRequestHead));
    body_limit(std::uint64_t(kMaxRequestBody));
}

std::optional<TApiReply> RefuseHead(const TRequestParser& parser, std::size_t head_bytes) {
    if (head_bytes > kMaxRequestHead) return TApiReply::Refuse(431, Msg::ApiHeadTooLong);
    if (parser.chunked()) return TApiReply::Refuse(411, Msg::ApiBodyNeedsLength);
    return std::nullopt;
}

TApiReply RefuseUnreadable(const boost::beast::error_code& error) {
    if (error == http::error::body_limit) return TApiReply::Refuse(413, Msg::ApiBodyTooLarge);
    if (error == http::error::header_limit) return TApiReply::Refuse(431, Msg::ApiHeadTooLong);
    if (error == http::error::bad_content_length)
        return TApiReply::Refuse(400, Msg::ApiBodyLengthNotNumber);
    // The remaining errors share one answer, which carries Beast's own message as its argument.
    return TApiReply::Refuse(400, Msg::ApiNotHttp11, {error.message()});
}

TApiRequest ToApiRequest(const THttpRequest& request) {
    TApiRequest r;
    r.method =
        QByteArray(request.method_string().data(), qsizetype(request.method_string().size()));
    // The path as sent, still encoded: an encoded name is no name of ours.
    const boost::beast::string_view target = request.target();
    // Without a '?' find gives npos, so the path is the whole target and the query stays unset.
    // "/a?b=1" gives "/a" and "b=1".
    const boost::beast::string_view path = target.substr(0, target.find('?'));
    r.path = QByteArray(path.data(), qsizetype(path.size()));
    if (path.size() < target.size())
        r.query =
            QByteArray(target.data() + path.size() + 1, qsizetype(target.size() - path.size() - 1));
    for (const auto& field : request) {
        const QByteArray name =
            QByteArray(field.name_string().data(), qsizetype(field.name_string().size())).toLower();
        const QByteArray value(field.value().data(), qsizetype(field.value().size()));
        QByteArray& kept = r.headers[name];
        // Values "a" and "b" of one name become "a, b" in the order sent; an empty earlier value
        // is replaced, so no leading comma appears.
        kept = kept.isEmpty() ? value : kept + ", " + value;
    }
    r.body = QByteArray(request.body().data(), qsizetype(request.body().size()));
    return r;
}

THttpResponse ToHttpResponse(const TApiReply& reply, bool head_only, bool keep_alive) {
    THttpResponse response;
    response.version(11);
    response.result(unsigned(reply.status));
    response.reason(ReasonPhrase(reply.status));
    response.set(http::field::content_type,
                 boost::beast::string_view(reply.content_type.constData(),
                                           std::size_t(reply.content_type.size())));
    // insert adds a field beside one of the same name, where set would replace it, so a name
    // repeated in the reply is sent each time.
    for (const auto& [name, value] : reply.headers)
        response.insert(boost::beast::string_view(name.constData(), std::size_t(name.size())),
                        boost::beast::string_view(value.constData(), std::size_t(value.size())));
    if (!head_only) response.body().assign(reply.body.constData(), std::size_t(reply.body.size()));
    // Taken from the reply and not from the response's body, which is empty for a HEAD.
    response.content_length(std::uint64_t(reply.body.size()));
    response.keep_alive(keep_alive);
    return response;
}

}  // namespace np
