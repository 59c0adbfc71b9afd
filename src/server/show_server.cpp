#include "server/show_server.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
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

constexpr const char* kPreviewPath = "/api/preview";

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

}  // namespace

bool IsLoopback(const QHostAddress& address) {
    return address.isLoopback();
}

TShowServer::TShowServer(TShowControl& control, TShowLibrary& library, std::string token,
                         QObject* parent)
    : QObject(parent),
      control_(control),
      token_(token),
      api_(control, library, std::move(token)),
      http_(std::make_unique<QHttpServer>()) {
    InitWebResources();
    preview_ = new TPreviewHub(control_, this);
    http_->setMissingHandler(
        [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            Answer(FromHttp(request), responder);
        });
    // Qt upgrades a connection to a WebSocket only when a route takes the request; this one
    // writes nothing for the upgrade and lets AcceptPreview judge the socket.
    http_->route(kPreviewPath,
                 [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                     TApiRequest r = FromHttp(request);
                     if (r.Header("upgrade").toLower() == "websocket") return;
                     TApiReply reply = TApiReply::Fail(400, "the preview is a WebSocket");
                     reply.headers.push_back({"Upgrade", "websocket"});
                     Write(r, reply, responder);
                 });
    connect(http_.get(), &QAbstractHttpServer::newWebSocketConnection, this,
            [this] { AcceptPreview(); });
}

TShowServer::~TShowServer() = default;

quint16 TShowServer::Listen(const QHostAddress& address, quint16 port) {
    listener_ = new TGuardedTcpServer(kMaxRequestBody, kIdleConnectionMs, this);
    if (!listener_->listen(address, port))
        throw Error(Msg::ServerCannotListen,
                    {address.toString().toStdString(), std::to_string(port),
                     listener_->errorString().toStdString()});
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
        if (handshake.path != kPreviewPath) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "no such socket");
        } else if (FromOtherSite(handshake)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, "other sites are refused");
        } else if (!CarriesToken(handshake, token_)) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated,
                          "this server needs its token");
        } else {
            preview_->Add(std::move(socket));
            continue;
        }
        socket.release()->deleteLater();
    }
}

}  // namespace np
