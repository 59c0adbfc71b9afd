/*
 * Accepts TCP connections on one thread and gives each a session, while a separate pool runs the
 * work that sessions hand over. Each finished accept queues the next, so one is pending at a time.
 * The connection table is made by Listen, so Connections() may be called only after it, and it is
 * asked for room before a session is created.
 */
#include "server/http_listener.h"

#include <sys/resource.h>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "core/errors.h"
#include "server/http_session.h"

namespace np {

namespace asio = boost::asio;

namespace {

// Connections that fit beside the program's own descriptors.
std::size_t DescriptorRoom() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMaxConnections;
    // With S spare descriptors, a limit above 2S leaves the limit less S, and a smaller one is
    // halved. At 2S both ways give S, so the result has no jump there.
    return limit.rlim_cur > kSpareDescriptors * 2 ? std::size_t(limit.rlim_cur) - kSpareDescriptors
                                                  : std::size_t(limit.rlim_cur) / 2;
}

}  // namespace

THttpListener::THttpListener(TRequestHandlers handlers, TShowControl& control, TServerLimits limits)
    : handlers_(std::move(handlers)),
      limits_(limits),
      workers_(kApiWorkers),
      acceptor_(io_),
      accept_pause_(io_),
      hub_(io_, control) {}

THttpListener::~THttpListener() {
    // The sockets' thread ends first, so no handler of it can hand new work to the pool being
    // stopped. A worker still running may post its reply to io_, which outlives the join as a
    // member but no longer runs handlers.
    io_.stop();
    if (thread_.joinable()) thread_.join();
    workers_.stop();
    workers_.join();
}

std::uint16_t THttpListener::Listen(const std::string& address, std::uint16_t port) {
    connections_.emplace(std::min(limits_.max_connections, DescriptorRoom()),
                         limits_.max_connections_per_address);
    // Each step runs only if those before it succeeded, so the error thrown below is that of the
    // first failure.
    boost::system::error_code error;
    const asio::ip::address ip = asio::ip::make_address(address, error);
    const asio::ip::tcp::endpoint endpoint(ip, port);
    if (!error) acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error)
        throw Error(Msg::ServerCannotListen, {address, std::to_string(port), error.message()});
    // Queued before the thread starts, because run() returns at once when the context has no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
    return acceptor_.local_endpoint().port();
}

void THttpListener::RunOnWorker(std::function<void()> work) {
    asio::post(workers_, std::move(work));
}

void THttpListener::Accept() {
    acceptor_.async_accept(
        [this](const boost::system::error_code& error, asio::ip::tcp::socket socket) {
            OnAccept(error, std::move(socket));
        });
}

void THttpListener::OnAccept(const boost::system::error_code& error, asio::ip::tcp::socket socket) {
    // A cancelled accept ends the chain; other errors lead to a retry.
    if (error == asio::error::operation_aborted) return;
    if (error) {
        // Out of descriptors or some passing fault: try again shortly rather than spin.
        accept_pause_.expires_after(std::chrono::milliseconds(50));
        accept_pause_.async_wait([this](const boost::system::error_code& e) {
            if (!e) Accept();
        });
        return;
    }
    boost::system::error_code ignored;
    // If the peer has already gone, the call yields a default endpoint instead of throwing, and
    // the session's first read then finds the connection ended.
    const std::string address = socket.remote_endpoint(ignored).address().to_string();
    if (connections_->MakeRoom(address)) {
        auto session = std::make_shared<THttpSession>(std::move(socket), address, *this);
        connections_->Add(address, session);
        session->Start();
    } else {
        socket.close(ignored);
    }
    Accept();
}

}  // namespace np
