#pragma once

#include <QByteArray>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <memory>

#include "server/connection_table.h"
#include "server/http_exchange.h"

namespace np {

class TPreviewHub;

// One client of the live preview over a WebSocket. The client only listens: what it sends is
// read and dropped, at most kMaxPreviewMessageIn a message and kMaxPingsPerSecond pings; a
// client that stops reading is closed once a message waits kPreviewStallLimit. At most one
// message is ever queued for it. Used on the sockets' thread only.
class TPreviewSocket : public TConnection, public std::enable_shared_from_this<TPreviewSocket> {
  public:
    explicit TPreviewSocket(boost::beast::tcp_stream stream);

    // Answers the handshake and joins the hub once it is out.
    void Accept(THttpRequest handshake, TPreviewHub& hub);
    // Starts sending `message`; false while the last one is still going out.
    bool Send(std::shared_ptr<const QByteArray> message);
    bool Closed() const { return closed_; }
    // Nothing is being sent: Send would take a message now.
    bool Idle() const { return !closed_ && !sending_; }
    // The width in pixels the client shows the preview at (?width=N of its handshake), 0 when
    // it gave none or a wrong one.
    static int AskedWidth(const THttpRequest& handshake);

    TConnectionState State() const override { return TConnectionState::kPreview; }
    std::chrono::steady_clock::time_point Since() const override { return opened_; }
    void Drop() override;

  private:
    void Read();
    void Watch();

    boost::beast::websocket::stream<boost::beast::tcp_stream> socket_;
    THttpRequest handshake_;
    boost::beast::flat_buffer incoming_;
    boost::asio::steady_timer watchdog_;
    std::shared_ptr<const QByteArray> sending_;
    std::chrono::steady_clock::time_point opened_;
    std::chrono::steady_clock::time_point send_started_;
    int pings_ = 0;  // since the last look of the watchdog
    bool closed_ = false;
};

}  // namespace np
