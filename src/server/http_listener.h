#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "server/api_reply.h"
#include "server/connection_table.h"
#include "server/preview_hub.h"
#include "server/server_limits.h"
#include "server/show_api.h"

namespace np {

// What the listener does with the requests it reads.
struct TRequestHandlers {
    // Answers a whole request; runs on one of the API's worker threads.
    std::function<TApiReply(const TApiRequest&)> answer;
    // Nothing when a WebSocket handshake may open the preview, else its refusal; runs on the
    // sockets' thread.
    std::function<std::optional<TApiReply>(const TApiRequest&)> judge_upgrade;
};

// The show server's sockets: accepts connections on one thread of Asio, reads each request
// with the one HTTP parser, hands it to the API's workers and writes the answer; preview
// handshakes become preview sockets fed by the hub.
class THttpListener {
  public:
    THttpListener(TRequestHandlers handlers, TShowControl& control, TServerLimits limits = {});
    // Closes every connection and waits for the threads.
    ~THttpListener();

    // Starts listening and serving; port 0 takes a free one. Returns the port; raises Error.
    std::uint16_t Listen(const std::string& address, std::uint16_t port);

    boost::asio::io_context& Context() { return io_; }
    const TRequestHandlers& Handlers() const { return handlers_; }
    const TServerLimits& Limits() const { return limits_; }
    TConnectionTable& Connections() { return *connections_; }
    TPreviewHub& Hub() { return hub_; }
    // Runs `work` on a worker thread.
    void RunOnWorker(std::function<void()> work);

  private:
    void Accept();
    void OnAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);

    TRequestHandlers handlers_;
    TServerLimits limits_;
    boost::asio::io_context io_;
    boost::asio::thread_pool workers_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer accept_pause_;
    std::optional<TConnectionTable> connections_;
    TPreviewHub hub_;
    std::thread thread_;
};

}  // namespace np
