/*
 * Carries one preview client from the WebSocket handshake to the close. Once the handshake
 * succeeds, Accept joins the hub and starts two chains, Read and Watch, which renew themselves
 * until an error or Drop; the hub calls Send in between. Their pending handlers hold a shared
 * pointer, which keeps the socket alive until they have run.
 */
#include "server/preview_socket.h"

#include <QUrlQuery>
#include <boost/asio/buffer.hpp>

#include "server/preview_hub.h"

namespace np {

namespace websocket = boost::beast::websocket;
using Clock = std::chrono::steady_clock;

TPreviewSocket::TPreviewSocket(boost::beast::tcp_stream stream)
    : socket_(std::move(stream)), watchdog_(socket_.get_executor()), opened_(Clock::now()) {}

void TPreviewSocket::Accept(THttpRequest handshake, TPreviewHub& hub) {
    // Kept as a member because the width is read from it only after the handshake is done.
    handshake_ = std::move(handshake);
    // The WebSocket keeps its own time from here; the TCP stream's would end it at random.
    boost::beast::get_lowest_layer(socket_).expires_never();
    websocket::stream_base::timeout timeouts;
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = kPreviewIdleTimeout;
    // A client that only listens would look idle; its pongs to these pings keep the connection
    // open.
    timeouts.keep_alive_pings = true;
    socket_.set_option(timeouts);
    socket_.read_message_max(kMaxPreviewMessageIn);
    socket_.auto_fragment(false);
    socket_.binary(true);
    // The callback lives inside the stream, a member, so a bare `this` is enough; a shared pointer
    // here would keep the socket alive for good.
    socket_.control_callback([this](websocket::frame_type kind, boost::beast::string_view) {
        if (kind == websocket::frame_type::ping) ++pings_;
    });
    socket_.async_accept(handshake_,
                         [self = shared_from_this(), &hub](const boost::system::error_code& error) {
                             if (error) return self->Drop();
                             // Add may send a frame at once, which the stream allows only after
                             // the handshake.
                             hub.Add(self, AskedWidth(self->handshake_));
                             self->Read();
                             self->Watch();
                         });
}

int TPreviewSocket::AskedWidth(const THttpRequest& handshake) {
    const boost::beast::string_view target = handshake.target();
    const std::size_t mark = target.find('?');
    if (mark == boost::beast::string_view::npos) return 0;
    const QUrlQuery query(
        QString::fromLatin1(target.data() + mark + 1, qsizetype(target.size() - mark - 1)));
    // "width=640" gives 640; "width=-5", "width=abc" or a number too large for an int gives 0.
    bool ok = false;
    const int width = query.queryItemValue(QStringLiteral("width")).toInt(&ok);
    return ok && width > 0 ? width : 0;
}

void TPreviewSocket::Read() {
    // A read must stay pending although its data is dropped: pings, pongs and the close are
    // handled only inside one.
    socket_.async_read(incoming_, [self = shared_from_this()](
                                      const boost::system::error_code& error, std::size_t) {
        if (error) return self->Drop();
        self->incoming_.clear();
        self->Read();
    });
}

// Every second: a client that stopped reading, or pings faster than anyone needs, is closed.
// Pongs are written before the next frame is read, so a flood of pings that is not read
// stalls the pongs, and the connection, here.
void TPreviewSocket::Watch() {
    watchdog_.expires_after(std::chrono::seconds(1));
    watchdog_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        // Drop's cancel comes too late for a handler already queued without an error, so closed_
        // is checked as well.
        if (error || self->closed_) return;
        const bool stalled =
            self->sending_ && Clock::now() - self->send_started_ > kPreviewStallLimit;
        if (stalled || self->pings_ > kMaxPingsPerSecond) return self->Drop();
        self->pings_ = 0;
        self->Watch();
    });
}

bool TPreviewSocket::Send(std::shared_ptr<const QByteArray> message) {
    if (closed_ || sending_) return false;
    // The write uses these bytes in place, so they are held until it completes; meanwhile the
    // pointer also marks the socket as busy.
    sending_ = std::move(message);
    send_started_ = Clock::now();
    socket_.async_write(
        boost::asio::buffer(sending_->constData(), std::size_t(sending_->size())),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
            self->sending_.reset();
            if (error) self->Drop();
        });
    return true;
}

void TPreviewSocket::Drop() {
    if (closed_) return;
    // Set before the close, whose failing reads and writes call Drop again and must return at
    // once.
    closed_ = true;
    watchdog_.cancel();
    boost::system::error_code ignored;
    boost::beast::get_lowest_layer(socket_).socket().shutdown(
        boost::asio::ip::tcp::socket::shutdown_both, ignored);
    boost::beast::get_lowest_layer(socket_).socket().close(ignored);
}

}  // namespace np
