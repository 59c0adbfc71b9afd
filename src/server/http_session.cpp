/*
 * Runs one connection as a chain of asynchronous steps: head, perhaps a 100 Continue, body,
 * answer, write, then the next request or a lingering close. The handlers of reads and writes hold
 * a shared pointer, which keeps the session alive while it waits. A worker gets its own copy of
 * the request and posts the reply back, so the session's fields stay with the sockets' thread.
 * deadline_ bounds the reading of a whole request, while the stream's own expiry bounds writes and
 * the linger.
 */
#include "server/http_session.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/http_listener.h"
#include "server/preview_socket.h"

namespace np {

namespace asio = boost::asio;
namespace beast = boost::beast;
using Clock = std::chrono::steady_clock;

namespace {

// True for errors of Beast's HTTP category that deserve a reply. The two left out mean that the
// peer ended the connection, between messages or inside one.
bool IsParseError(const boost::system::error_code& error) {
    return error.category() == make_error_code(http::error::need_more).category() &&
           error != http::error::end_of_stream && error != http::error::partial_message;
}

}  // namespace

THttpSession::THttpSession(asio::ip::tcp::socket socket, std::string address,
                           THttpListener& listener)
    : listener_(listener),
      address_(std::move(address)),
      stream_(std::move(socket)),
      deadline_(stream_.get_executor()),
      since_(Clock::now()) {}

TConnectionState THttpSession::State() const {
    // kReading is never stored: it is derived from bytes waiting in the buffer or already parsed.
    // The linger check is needed because the last request's parser still reports got_some() then.
    if (state_ == TConnectionState::kIdle && !lingering_ &&
        (buffer_.size() > 0 || parser_->got_some()))
        return TConnectionState::kReading;
    return state_;
}

void THttpSession::ReadRequest() {
    state_ = TConnectionState::kIdle;
    since_ = Clock::now();
    timed_out_ = false;
    head_only_ = false;
    // A Beast parser serves one message, so each request gets a new one. buffer_ is kept, as it
    // may already hold the start of the next request.
    parser_.emplace();
    // The whole request must come within the time, however slowly its bytes trickle in.
    stream_.expires_never();
    deadline_.expires_after(listener_.Limits().request_timeout);
    // A weak pointer, so that a waiting timer does not keep a finished session alive.
    deadline_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
        const std::shared_ptr<THttpSession> self = weak.lock();
        if (error || !self || self->closed_) return;
        self->timed_out_ = true;
        boost::system::error_code ignored;
        // Cancelling makes the pending read end with an error that reaches OnUnreadable, where
        // timed_out_ tells it from a lost client. The socket stays open, so a 408 can still be
        // sent.
        self->stream_.socket().cancel(ignored);
    });
    http::async_read_header(stream_, buffer_, *parser_,
                            [self = shared_from_this()](const boost::system::error_code& error,
                                                        std::size_t n) { self->OnHead(error, n); });
}

void THttpSession::OnHead(const boost::system::error_code& error, std::size_t head_bytes) {
    if (error) return OnUnreadable(error);
    const THttpRequest& request = parser_->get();
    head_only_ = request.method() == http::verb::head;
    if (const std::optional<TApiReply> refusal = RefuseHead(*parser_, head_bytes))
        return Refuse(*refusal);
    if (beast::websocket::is_upgrade(request)) return Upgrade();
    // A request without a body is already done here and needs no interim reply.
    if (!parser_->is_done() && beast::iequals(request[http::field::expect], "100-continue")) {
        // The client waits for this before it sends the body.
        static constexpr char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
        stream_.expires_after(kWriteTimeout);
        asio::async_write(
            stream_, asio::buffer(kContinue, sizeof kContinue - 1),
            [self = shared_from_this()](const boost::system::error_code& error, std::size_t) {
                if (error) return self->Close();
                // Lifts the write's time limit, which would otherwise cut off the reading of the
                // body.
                self->stream_.expires_never();
                self->ReadBody();
            });
        return;
    }
    ReadBody();
}

void THttpSession::ReadBody() {
    // Goes on with the parser that holds the head and with body bytes already buffered; a request
    // without a body completes without waiting for more.
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](const boost::system::error_code& error,
                                                 std::size_t) { self->OnBody(error); });
}

void THttpSession::OnBody(const boost::system::error_code& error) {
    if (error) return OnUnreadable(error);
    deadline_.cancel();
    state_ = TConnectionState::kBusy;
    since_ = Clock::now();
    const bool keep_alive = parser_->get().keep_alive();
    listener_.RunOnWorker(
        [self = shared_from_this(), request = ToApiRequest(parser_->get()), keep_alive] {
            TApiReply reply = self->listener_.Handlers().answer(request);
            // The stream may be used only on the sockets' thread, so the reply goes back there
            // before it is written.
            asio::post(self->stream_.get_executor(), [self, reply = std::move(reply), keep_alive] {
                self->Answer(reply, keep_alive);
            });
        });
}

void THttpSession::OnUnreadable(const boost::system::error_code& error) {
    deadline_.cancel();
    // Close ends a pending read with an error, and that handler lands here with nothing left to
    // do.
    if (closed_) return;
    if (timed_out_) {
        // A client that sent part of a request gets a 408; one that was silent for the whole time
        // is closed without a reply.
        const bool begun = buffer_.size() > 0 || parser_->got_some();
        if (begun) return Refuse(TApiReply::Refuse(408, Msg::ApiTooSlow));
        return Close();
    }
    if (IsParseError(error)) return Refuse(RefuseUnreadable(error));
    Close();  // the client went away
}

void THttpSession::Upgrade() {
    deadline_.cancel();
    if (const std::optional<TApiReply> refusal =
            listener_.Handlers().judge_upgrade(ToApiRequest(parser_->get())))
        return Refuse(*refusal);
    // The stream now belongs to the preview socket; this session ends here.
    closed_ = true;
    // With closed_ set, a later Drop or a late timer returns early and leaves the moved-from
    // stream alone.
    auto preview = std::make_shared<TPreviewSocket>(std::move(stream_));
    listener_.Connections().Add(address_, preview);
    preview->Accept(parser_->release(), listener_.Hub());
}

void THttpSession::Answer(const TApiReply& reply, bool keep_alive) {
    // The connection may have been dropped while a worker was preparing the answer.
    if (closed_) return;
    state_ = TConnectionState::kBusy;
    // Kept in a member because the write refers to it until its handler runs.
    response_.emplace(ToHttpResponse(reply, head_only_, keep_alive));
    stream_.expires_after(kWriteTimeout);
    http::async_write(stream_, *response_,
                      [self = shared_from_this(), keep_alive](
                          const boost::system::error_code& error, std::size_t) {
                          self->response_.reset();
                          if (error) return self->Close();
                          if (!keep_alive) return self->Linger();
                          self->ReadRequest();
                      });
}

void THttpSession::Linger() {
    // A closing connection is the first to make room for a newcomer.
    lingering_ = true;
    state_ = TConnectionState::kIdle;
    // The clock's epoch, which makes this connection look older than those with a real time.
    since_ = {};
    boost::system::error_code ignored;
    // The client sees the end of the stream after the reply. Closing with input still unread could
    // make TCP send a reset, and the client might lose the reply.
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    // Set once and not renewed by Drain, so a client that keeps sending cannot prolong the linger;
    // kLingerBytes bounds it by volume too.
    stream_.expires_after(kLingerTime);
    buffer_.clear();
    Drain();
}

void THttpSession::Drain() {
    stream_.async_read_some(
        buffer_.prepare(64 * 1024),
        [self = shared_from_this()](const boost::system::error_code& error, std::size_t n) {
            self->lingered_ += n;
            if (error || self->lingered_ > kLingerBytes) return self->Close();
            self->Drain();
        });
}

void THttpSession::Close() {
    if (closed_) return;
    // Set before the socket is closed, so that handlers ended by the close find it and do not
    // close again.
    closed_ = true;
    deadline_.cancel();
    boost::system::error_code ignored;
    stream_.socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
}

void THttpSession::Drop() {
    Close();
}

}  // namespace np
