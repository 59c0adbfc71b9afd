#pragma once

#include <QByteArray>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/show_control.h"

namespace np {

class TPreviewSocket;

inline constexpr int kPreviewHeaderBytes = 12;
inline constexpr int kPreviewPeriodMs = 40;  // at most 25 frames a second

// One preview message: rows, columns and the 1-based frame number as little-endian 32-bit
// words, then three bytes (R, G, B) for each cell in row-major order.
QByteArray EncodePreview(const TPreviewFrame& frame);

// Pushes the shown frame's cells to every preview socket. A client still busy with the last
// message is skipped, so a slow one sees fewer frames and nothing queues up for it. Used on the
// sockets' thread only.
class TPreviewHub {
  public:
    TPreviewHub(boost::asio::io_context& io, TShowControl& control);

    void Add(const std::shared_ptr<TPreviewSocket>& socket);
    std::size_t ClientCount() const { return clients_.size(); }

  private:
    struct Client {
        std::weak_ptr<TPreviewSocket> socket;
        std::uint64_t sent_serial = 0;
    };
    void Push();
    void Tick();

    TShowControl& control_;
    TPreviewFrame frame_;
    std::shared_ptr<const QByteArray> message_;
    std::vector<Client> clients_;
    boost::asio::steady_timer timer_;
    bool ticking_ = false;
};

}  // namespace np
