#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <vector>

#include "server/show_control.h"

class QWebSocket;

namespace np {

inline constexpr int kPreviewHeaderBytes = 12;
inline constexpr int kPreviewPeriodMs = 40;  // at most 25 frames a second

// One preview message: rows, columns and the 1-based frame number as little-endian 32-bit
// words, then three bytes (R, G, B) for each cell in row-major order.
QByteArray EncodePreview(const TPreviewFrame& frame);

// Pushes the shown frame's cells to every preview socket. A client still busy with the last
// message is skipped, so a slow one sees fewer frames and nothing queues up for it.
class TPreviewHub : public QObject {
  public:
    explicit TPreviewHub(TShowControl& control, QObject* parent = nullptr);
    ~TPreviewHub() override;

    void Add(std::unique_ptr<QWebSocket> socket);
    std::size_t ClientCount() const { return clients_.size(); }

  private:
    struct Client {
        QWebSocket* socket;
        std::uint64_t sent_serial = 0;
    };
    void Push();
    void Remove(QWebSocket* socket);

    TShowControl& control_;
    TPreviewFrame frame_;
    QByteArray message_;
    std::vector<Client> clients_;
    QTimer timer_;
};

}  // namespace np
