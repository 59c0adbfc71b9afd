/*
 * Turns the frame being shown into WebSocket messages and offers them to the preview clients. A
 * timer that runs only while there are clients calls Push, which forgets closed sockets, takes a
 * newer frame if there is one and gives it to idle clients. Messages are shared by pointer, so one
 * buffer serves many sockets.
 */
#include "server/preview_hub.h"

#include <algorithm>

#include "server/preview_socket.h"

namespace np {

namespace {

// Lowest byte first whatever the machine's own order: 258 goes out as 02 01 00 00.
void PutWord(char* out, std::uint32_t value) {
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

QByteArray EncodePicturePreview(std::int32_t frame, const QByteArray& image) {
    QByteArray message(kPreviewHeaderBytes, '\0');
    PutWord(message.data() + 8, std::uint32_t(frame));
    return message + image;
}

TPreviewHub::TPreviewHub(boost::asio::io_context& io, TShowControl& control)
    : control_(control), timer_(io) {}

void TPreviewHub::Add(const std::shared_ptr<TPreviewSocket>& socket, int width) {
    clients_.push_back({socket, 0, width > 0 ? PictureWidthFor(width) : 0});
    Push();
    if (!ticking_) {
        ticking_ = true;
        Tick();
    }
}

void TPreviewHub::Tick() {
    timer_.expires_after(std::chrono::milliseconds(kPreviewPeriodMs));
    timer_.async_wait([this](const boost::system::error_code& error) {
        // Destroying the timer cancels the wait and brings an error here, when the hub may be
        // gone: nothing of it may be touched.
        if (error) return;
        Push();
        // Without clients the hub sleeps until the next one comes.
        if (clients_.empty()) {
            ticking_ = false;
            return;
        }
        Tick();
    });
}

void TPreviewHub::Push() {
    std::erase_if(clients_, [](const Client& c) {
        const std::shared_ptr<TPreviewSocket> s = c.socket.lock();
        return !s || s->Closed();
    });
    if (clients_.empty()) return;
    // The held serial is the question and frame_ the answer; the message and the drawings must
    // change with it.
    if (control_.PreviewSince(frame_.serial, frame_)) {
        message_ = std::make_shared<const QByteArray>(EncodePreview(frame_));
        pictures_.clear();
    }
    if (!message_) return;
    for (Client& c : clients_) {
        if (c.sent_serial == frame_.serial) continue;
        const std::shared_ptr<TPreviewSocket> socket = c.socket.lock();
        // Still sending the last one: this frame is dropped for it, and not drawn for it.
        if (!socket->Idle()) continue;
        // Marked only when the send began: a client at serial 5 that was busy through 6 gets 7
        // next.
        if (socket->Send(MessageFor(c.width))) c.sent_serial = frame_.serial;
    }
}

std::shared_ptr<const QByteArray> TPreviewHub::MessageFor(int width) {
    if (width == 0 || frame_.scene_path.empty()) return message_;
    // A null entry means not drawn yet. The fallback is stored too, so a failed drawing is not
    // tried again for this frame.
    std::shared_ptr<const QByteArray>& picture = pictures_[width];
    if (!picture) {
        const QByteArray image = scene_.Encode(frame_.scene_path, frame_.frame, width);
        // A scene that cannot be drawn here still shows its cells.
        picture =
            image.isEmpty()
                ? message_
                : std::make_shared<const QByteArray>(EncodePicturePreview(frame_.frame, image));
    }
    return picture;
}

}  // namespace np
