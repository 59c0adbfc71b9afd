#pragma once

#include <boost/beast/core/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <optional>

#include "server/api_reply.h"
#include "server/show_api.h"

namespace np {

// The one HTTP parser of the show server and the translation between its messages and the
// API's. Shared by the sockets and the fuzz harness, so both judge bytes the same way.
namespace http = boost::beast::http;

using THttpRequest = http::request<http::string_body>;
using THttpResponse = http::response<http::string_body>;

// A parser for the next request of a connection, with the server's head and body limits.
class TRequestParser : public http::request_parser<http::string_body> {
  public:
    TRequestParser();
};

// The answer to a head of `head_bytes` that was read whole but is not taken (too long, or a
// chunked body), or nothing. The parser's own limit counts from the end of the request line.
std::optional<TApiReply> RefuseHead(const TRequestParser& parser, std::size_t head_bytes);
// The answer to a request the parser stopped on.
TApiReply RefuseUnreadable(const boost::beast::error_code& error);

// The request as the API sees it; header names in lower case, repeated fields joined.
TApiRequest ToApiRequest(const THttpRequest& request);
// The response for `reply`; for a HEAD request the body is left out but its length is given.
THttpResponse ToHttpResponse(const TApiReply& reply, bool head_only, bool keep_alive);

}  // namespace np
