#pragma once

#include <QByteArray>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "server/scene_picture.h"
#include "server/show_control.h"

namespace np {

class TPreviewSocket;

inline constexpr int kPreviewHeaderBytes = 12;
inline constexpr int kPreviewPeriodMs = 40;  // at most 25 frames a second

// One preview message: rows, columns and the 1-based frame number as little-endian 32-bit
// words, then three bytes (R, G, B) for each cell in row-major order.
QByteArray EncodePreview(const TPreviewFrame& frame);
// The drawn frame of a scene: 0 rows and 0 columns (no cells), the frame number, then the
// compressed image (JPEG).
QByteArray EncodePicturePreview(std::int32_t frame, const QByteArray& image);

// Pushes the shown frame's cells to every preview socket; a client that gave its width gets a
// scene's frame as its drawing instead, one image for every client of about the same width. A
// client still busy with the last message is skipped, so a slow one sees fewer frames and
// nothing queues up for it. Used on the sockets' thread only.
class TPreviewHub {
  public:
    TPreviewHub(boost::asio::io_context& io, TShowControl& control);

    // `width`: the pixels the client shows the preview at, 0 for cells only.
    void Add(const std::shared_ptr<TPreviewSocket>& socket, int width = 0);
    std::size_t ClientCount() const { return clients_.size(); }

  private:
    struct Client {
        std::weak_ptr<TPreviewSocket> socket;
        std::uint64_t sent_serial = 0;
        int width = 0;  // of the drawn preview, stepped; 0 for cells
    };
    void Push();
    void Tick();
    // The message for a client of `width` of the frame now shown.
    std::shared_ptr<const QByteArray> MessageFor(int width);

    TShowControl& control_;
    TPreviewFrame frame_;
    std::shared_ptr<const QByteArray> message_;
    // The frame now shown drawn at each width asked for; emptied when the frame changes.
    std::map<int, std::shared_ptr<const QByteArray>> pictures_;
    TScenePicture scene_;
    std::vector<Client> clients_;
    boost::asio::steady_timer timer_;
    bool ticking_ = false;
};

}  // namespace np
