#pragma once

#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <memory>
#include <optional>

#include "server/connection_table.h"
#include "server/http_exchange.h"

namespace np {

class THttpListener;

// One HTTP connection: reads a request with the server's limits, has the API's workers answer
// it, writes the answer and reads the next one, until the client closes, asks to close, stays
// away too long or sends what the server will not take. A preview handshake hands the
// connection on to a TPreviewSocket. Used on the sockets' thread only.
class THttpSession : public TConnection, public std::enable_shared_from_this<THttpSession> {
  public:
    THttpSession(boost::asio::ip::tcp::socket socket, std::string address, THttpListener& listener);

    void Start() { ReadRequest(); }

    TConnectionState State() const override;
    std::chrono::steady_clock::time_point Since() const override { return since_; }
    void Drop() override;

  private:
    void ReadRequest();
    void OnHead(const boost::system::error_code& error, std::size_t head_bytes);
    void ReadBody();
    void OnBody(const boost::system::error_code& error);
    void OnUnreadable(const boost::system::error_code& error);
    void Upgrade();
    void Answer(const TApiReply& reply, bool keep_alive);
    // Sends the last reply of the connection and closes it gently.
    void Refuse(const TApiReply& reply) { Answer(reply, false); }
    // Stops sending and drops what still comes, for a little while, then closes.
    void Linger();
    void Drain();
    void Close();

    THttpListener& listener_;
    std::string address_;
    boost::beast::tcp_stream stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<TRequestParser> parser_;
    std::optional<THttpResponse> response_;
    boost::asio::steady_timer deadline_;
    TConnectionState state_ = TConnectionState::kIdle;
    std::chrono::steady_clock::time_point since_;
    bool head_only_ = false;  // the request is a HEAD
    bool timed_out_ = false;
    bool lingering_ = false;
    bool closed_ = false;
    std::size_t lingered_ = 0;
};

}  // namespace np
