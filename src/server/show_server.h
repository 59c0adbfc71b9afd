#pragma once

#include <QHostAddress>
#include <QObject>
#include <memory>
#include <string>

#include "server/show_api.h"

class QHttpServer;
class QHttpServerResponder;

namespace np {

class TGuardedTcpServer;
class TPreviewHub;
class TShowControl;
class TShowLibrary;

// True for 127.0.0.0/8 and ::1: the only addresses served without a token.
bool IsLoopback(const QHostAddress& address);

// The HTTP server of `neonplay-cli serve`: the API and the page over Qt's HTTP server, the
// live preview on /api/preview.
class TShowServer : public QObject {
  public:
    TShowServer(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
                QObject* parent = nullptr);
    ~TShowServer() override;

    // Starts listening; port 0 takes a free one. Returns the port, raises Error on failure.
    quint16 Listen(const QHostAddress& address, quint16 port);

  private:
    void Answer(const TApiRequest& request, QHttpServerResponder& responder);
    static void Write(const TApiRequest& request, const TApiReply& reply,
                      QHttpServerResponder& responder);
    void AcceptPreview();

    TShowControl& control_;
    TShowApi api_;
    std::unique_ptr<QHttpServer> http_;
    TGuardedTcpServer* listener_ = nullptr;
    TPreviewHub* preview_ = nullptr;
};

}  // namespace np
