/*
 * A timer turns the shown frame into one binary message and sends it to the connected sockets. The
 * frame and its encoding are kept between ticks, so a frame is encoded once for all clients, and
 * serials tell who still lacks it. The timer runs only while there are clients.
 */
#include "server/preview_hub.h"

#include <QWebSocket>
#include <algorithm>

namespace np {

namespace {

void PutWord(char* out, std::uint32_t value) {
    // Shifting gives the low byte first on any host: 300 becomes 44, 1, 0, 0.
    for (int i = 0; i < 4; ++i) out[i] = char((value >> (8 * i)) & 0xFF);
}

}  // namespace

QByteArray EncodePreview(const TPreviewFrame& frame) {
    QByteArray message(kPreviewHeaderBytes + qsizetype(frame.rgb.size()), Qt::Uninitialized);
    PutWord(message.data(), std::uint32_t(frame.rows));
    PutWord(message.data() + 4, std::uint32_t(frame.cols));
    PutWord(message.data() + 8, std::uint32_t(frame.frame));
    std::copy(frame.rgb.begin(), frame.rgb.end(), message.data() + kPreviewHeaderBytes);
    return message;
}

TPreviewHub::TPreviewHub(TShowControl& control, QObject* parent)
    : QObject(parent), control_(control) {
    timer_.setInterval(kPreviewPeriodMs);
    connect(&timer_, &QTimer::timeout, this, [this] { Push(); });
}

TPreviewHub::~TPreviewHub() {
    for (const Client& c : clients_) {
        // Deleting an open socket can emit disconnected, and Remove would then change clients_
        // during this loop.
        c.socket->disconnect(this);
        delete c.socket;
    }
}

void TPreviewHub::Add(std::unique_ptr<QWebSocket> owned) {
    QWebSocket* socket = owned.release();
    socket->setParent(nullptr);
    // Clients only listen; anything they send beyond a short message is a fault.
    socket->setMaxAllowedIncomingMessageSize(1024);
    socket->setMaxAllowedIncomingFrameSize(1024);
    connect(socket, &QWebSocket::disconnected, this, [this, socket] { Remove(socket); });
    clients_.push_back({socket});
    if (!timer_.isActive()) timer_.start();
    // A newcomer gets the current frame now, not at the next tick.
    Push();
}

void TPreviewHub::Remove(QWebSocket* socket) {
    const auto it = std::find_if(clients_.begin(), clients_.end(),
                                 [socket](const Client& c) { return c.socket == socket; });
    if (it == clients_.end()) return;
    clients_.erase(it);
    // Remove runs inside the socket's own signal, so the deletion has to wait for the event loop.
    socket->deleteLater();
    if (clients_.empty()) timer_.stop();
}

void TPreviewHub::Push() {
    if (control_.PreviewSince(frame_.serial, frame_)) message_ = EncodePreview(frame_);
    if (message_.isEmpty()) return;
    for (Client& c : clients_) {
        if (c.sent_serial == frame_.serial) continue;
        if (c.socket->bytesToWrite() > 0) continue;  // still sending the last one: drop this
        c.socket->sendBinaryMessage(message_);
        c.sent_serial = frame_.serial;
    }
}

}  // namespace np
