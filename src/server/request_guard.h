#pragma once

#include <QByteArray>
#include <QTcpServer>
#include <cstdint>
#include <string_view>
#include <utility>

namespace np {

// Follows the request heads of one HTTP connection byte by byte, before the HTTP server reads
// them, so that a request announcing a large body is refused before any of it is buffered.
class TRequestScanner {
  public:
    enum class Verdict {
        kFine,            // keep going
        kPassThrough,     // the connection became a WebSocket: stop looking
        kBodyTooLarge,    // Content-Length above the limit
        kHeadTooLarge,    // no end of the head within kMaxHeadBytes
        kLengthRequired,  // a chunked or otherwise unsized body
        kMalformed,       // a Content-Length that is not a number
    };

    static constexpr std::size_t kMaxHeadBytes = 16 * 1024;

    explicit TRequestScanner(std::int64_t body_limit) : body_limit_(body_limit) {}

    // Takes the next bytes of the stream; once a verdict other than kFine is given it stays.
    Verdict Feed(std::string_view bytes);
    // Part of a request has come and the rest has not.
    bool InRequest() const { return !head_.isEmpty() || body_left_ > 0; }
    // Heads accepted since the last call that wait for "100 Continue" before sending their body.
    int TakeContinues() { return std::exchange(continues_, 0); }

  private:
    Verdict JudgeHead();

    std::int64_t body_limit_;
    Verdict verdict_ = Verdict::kFine;
    QByteArray head_;
    std::int64_t body_left_ = 0;
    int continues_ = 0;
};

// The listening socket of the show server: every connection passes a TRequestScanner first.
// A refused request gets its JSON error and the connection is closed; the HTTP server never
// sees the rest of it. A connection silent for `idle_ms` is closed (408 if a request was
// under way), so clients that go quiet do not pile up.
class TGuardedTcpServer : public QTcpServer {
  public:
    TGuardedTcpServer(std::int64_t body_limit, int idle_ms, QObject* parent = nullptr)
        : QTcpServer(parent), body_limit_(body_limit), idle_ms_(idle_ms) {}

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    std::int64_t body_limit_;
    int idle_ms_;
};

}  // namespace np
