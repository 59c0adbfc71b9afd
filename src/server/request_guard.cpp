#include "server/request_guard.h"

#include <QTcpSocket>
#include <QTimer>
#include <charconv>
#include <memory>

#include "server/api_reply.h"

namespace np {

namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

TRequestScanner::Verdict TRequestScanner::Feed(std::string_view bytes) {
    while (verdict_ == Verdict::kFine && !bytes.empty()) {
        if (body_left_ > 0) {
            const std::size_t n = std::min<std::size_t>(bytes.size(), std::size_t(body_left_));
            body_left_ -= std::int64_t(n);
            bytes.remove_prefix(n);
            continue;
        }
        // Look for the blank line that ends the head, a byte at a time across fragments. The
        // head must end within kMaxHeadBytes, however the stream was cut into fragments.
        const std::size_t before = std::size_t(head_.size());
        const std::size_t take = std::min(bytes.size(), kMaxHeadBytes - before);
        head_.append(bytes.data(), qsizetype(take));
        const qsizetype end = head_.indexOf("\r\n\r\n", qsizetype(before >= 3 ? before - 3 : 0));
        if (end < 0) {
            if (std::size_t(head_.size()) >= kMaxHeadBytes) verdict_ = Verdict::kHeadTooLarge;
            bytes.remove_prefix(take);
            continue;
        }
        const std::size_t head_bytes_here = std::size_t(end) + 4 - before;
        head_.truncate(end + 4);
        bytes.remove_prefix(head_bytes_here);
        verdict_ = JudgeHead();
        head_.clear();
    }
    return verdict_;
}

TRequestScanner::Verdict TRequestScanner::JudgeHead() {
    std::string_view head(head_.constData(), std::size_t(head_.size()));
    // Empty lines between requests are allowed before a request line.
    while (head.substr(0, 2) == "\r\n") head.remove_prefix(2);
    bool first = true;
    bool expects_continue = false;
    while (!head.empty()) {
        const std::size_t eol = head.find("\r\n");
        const std::string_view line = head.substr(0, eol);
        head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
        if (first || line.empty()) {
            first = false;
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (SameName(name, "content-length")) {
            std::int64_t length = -1;
            const auto [end, ec] =
                std::from_chars(value.data(), value.data() + value.size(), length);
            if (ec != std::errc() || end != value.data() + value.size() || length < 0)
                return Verdict::kMalformed;
            if (length > body_limit_) return Verdict::kBodyTooLarge;
            body_left_ = length;
        } else if (SameName(name, "transfer-encoding")) {
            return Verdict::kLengthRequired;
        } else if (SameName(name, "upgrade")) {
            return Verdict::kPassThrough;
        } else if (SameName(name, "expect")) {
            expects_continue = SameName(value, "100-continue");
        }
    }
    if (expects_continue) ++continues_;
    return Verdict::kFine;
}

void TGuardedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    auto scanner = std::make_shared<TRequestScanner>(body_limit_);
    auto* idle = new QTimer(socket);
    idle->setSingleShot(true);
    idle->setInterval(idle_ms_);
    // Stops the HTTP server reading, sends `reply` if any and closes once it is out.
    const auto refuse = [socket](const QByteArray& raw) {
        disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        socket->readAll();
        connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
        socket->write(raw);
        socket->disconnectFromHost();
    };
    connect(idle, &QTimer::timeout, socket, [socket, scanner, refuse] {
        refuse(scanner->InRequest() ? TApiReply::Refuse(408, Msg::ApiTooSlow).RawResponse()
                                    : QByteArray());
    });
    idle->start();
    // Connected before the HTTP server connects its own reader, so this slot runs first on
    // every arrival and sees the bytes the server is about to read.
    auto guard = std::make_shared<QMetaObject::Connection>();
    *guard =
        connect(socket, &QTcpSocket::readyRead, socket, [socket, scanner, guard, idle, refuse] {
            idle->start();
            const QByteArray fresh = socket->peek(socket->bytesAvailable());
            const TRequestScanner::Verdict verdict =
                scanner->Feed(std::string_view(fresh.constData(), std::size_t(fresh.size())));
            using V = TRequestScanner::Verdict;
            // The server does not answer "Expect: 100-continue"; without this a client waits
            // (curl a whole second) before it sends the body.
            for (int n = scanner->TakeContinues(); n > 0 && verdict == V::kFine; --n)
                socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            if (verdict == V::kFine) return;
            disconnect(*guard);
            idle->stop();
            if (verdict == V::kPassThrough) return;
            // The server must not read this request: take its reader off, answer, and drain what
            // still arrives until the connection is closed.
            const TApiReply reply =
                verdict == V::kBodyTooLarge   ? TApiReply::Refuse(413, Msg::ApiBodyTooLarge)
                : verdict == V::kHeadTooLarge ? TApiReply::Refuse(431, Msg::ApiHeadTooLong)
                : verdict == V::kLengthRequired
                    ? TApiReply::Refuse(411, Msg::ApiBodyNeedsLength)
                    : TApiReply::Refuse(400, Msg::ApiBodyLengthNotNumber);
            refuse(reply.RawResponse());
        });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // QTcpServer announces the connection itself once this returns.
    addPendingConnection(socket);
}

}  // namespace np
