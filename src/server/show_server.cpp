#include "server/show_server.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QHttpServerRouterRule>
#include <QNetworkRequest>
#include <QWebSocket>

#include "core/errors.h"
#include "server/preview_hub.h"
#include "server/request_guard.h"

// Resources of a static library are registered by hand.
static void InitWebResources() {
    Q_INIT_RESOURCE(web);
}

namespace np {

namespace {

QByteArray MethodName(QHttpServerRequest::Method method) {
    switch (method) {
        case QHttpServerRequest::Method::Get:
            return "GET";
        case QHttpServerRequest::Method::Head:
            return "HEAD";
        case QHttpServerRequest::Method::Post:
            return "POST";
        case QHttpServerRequest::Method::Put:
            return "PUT";
        case QHttpServerRequest::Method::Delete:
            return "DELETE";
        case QHttpServerRequest::Method::Patch:
            return "PATCH";
        case QHttpServerRequest::Method::Options:
            return "OPTIONS";
        default:
            return "OTHER";
    }
}

TApiRequest FromHttp(const QHttpServerRequest& request) {
    TApiRequest r;
    r.method = MethodName(request.method());
    // The path as sent, still encoded: an encoded name is no name of ours.
    r.path = request.url().path(QUrl::FullyEncoded).toLatin1();
    for (const auto& [name, value] : request.headers()) r.headers[name.toLower()] = value;
    r.body = request.body();
    return r;
}

bool AsksForWebSocket(const QHttpServerRequest& request) {
    return request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0;
}

// Qt upgrades a connection to a WebSocket when a route takes the request. This route takes
// only upgrades the API accepts; the others fall to the missing handler and get the API's
// refusal before any upgrade.
class TPreviewRule : public QHttpServerRouterRule {
  public:
    TPreviewRule(const TShowApi* api, const QString& path, RouterHandler handler)
        : QHttpServerRouterRule(path, std::move(handler)), api_(*api) {}

  protected:
    bool matches(const QHttpServerRequest& request, QRegularExpressionMatch* match) const override {
        return AsksForWebSocket(request) && !api_.JudgeUpgrade(FromHttp(request)) &&
               QHttpServerRouterRule::matches(request, match);
    }

  private:
    const TShowApi& api_;
};

}  // namespace

bool IsLoopback(const QHostAddress& address) {
    return address.isLoopback();
}

TShowServer::TShowServer(TShowControl& control, TShowLibrary& library, TRequestPolicy policy,
                         QObject* parent)
    : QObject(parent),
      control_(control),
      api_(control, library, std::move(policy)),
      http_(std::make_unique<QHttpServer>()) {
    InitWebResources();
    preview_ = new TPreviewHub(control_, this);
    http_->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            Answer(FromHttp(request), responder);
        });
    // The upgrade itself writes nothing: AcceptPreview takes the socket.
    http_->route<TPreviewRule>(&api_, QString(kPreviewPath),
                               [](const QHttpServerRequest&, QHttpServerResponder&&) {});
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            [this] { AcceptPreview(); });
}

TShowServer::~TShowServer() = default;

quint16 TShowServer::Listen(const QHostAddress& address, quint16 port) {
    listener_ = new TGuardedTcpServer(kMaxRequestBody, kIdleConnectionMs, this);
    if (!listener_->listen(address, port))
        throw Error("cannot listen on " + address.toString().toStdString() + " port " +
                    std::to_string(port) + ": " + listener_->errorString().toStdString());
    http_->bind(listener_);
    return listener_->serverPort();
}

void TShowServer::Answer(const TApiRequest& request, QHttpServerResponder& responder) {
    Write(request, api_.Handle(request), responder);
}

void TShowServer::Write(const TApiRequest& request, const TApiReply& reply,
                        QHttpServerResponder& responder) {
    responder.writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
    responder.writeHeader("Content-Type", reply.content_type);
    responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
    for (const auto& [name, value] : reply.headers) responder.writeHeader(name, value);
    responder.writeBody(request.method == "HEAD" ? QByteArray() : reply.body);
}

void TShowServer::AcceptPreview() {
    while (http_->hasPendingWebSocketConnections()) {
        std::unique_ptr<QWebSocket> socket = http_->nextPendingWebSocketConnection();
        if (!socket) continue;
        TApiRequest handshake;
        handshake.method = "GET";
        handshake.path = socket->requestUrl().path(QUrl::FullyEncoded).toLatin1();
        const QNetworkRequest& raw = socket->request();
        for (const QByteArray& name : raw.rawHeaderList())
            handshake.headers[name.toLower()] = raw.rawHeader(name);
        // The route took only upgrades the API accepts; judged again so that no other socket
        // Qt might upgrade is ever kept.
        if (!api_.JudgeUpgrade(handshake)) {
            preview_->Add(std::move(socket));
            continue;
        }
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "refused");
        socket.release()->deleteLater();
    }
}

}  // namespace np
