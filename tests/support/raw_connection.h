#pragma once

// One TCP connection to a loopback server, byte for byte: for clients that misbehave on purpose.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace np::test {

class RawConnection {
  public:
    // Connects to 127.0.0.1:port from the local address `from` (any 127.x.y.z).
    explicit RawConnection(std::uint16_t port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes` within `timeout_ms`; false when the server closed or did not take them.
    bool Send(std::string_view bytes, int timeout_ms = 5000);
    // What arrives within `timeout_ms`, returning early once the server closed or, when given,
    // once `until` has come.
    std::string Receive(int timeout_ms, std::string_view until = {});
    // True when the server ended the connection within `timeout_ms` (what came first is dropped).
    bool ClosedWithin(int timeout_ms);
    bool closed() const { return closed_; }

    struct Flood {
        std::string answer;    // what the server sent back meanwhile
        std::size_t sent = 0;  // bytes the server's side took, head included
    };
    // Sends `head`, then `piece` again and again until `budget` bytes are sent, the server
    // answers or it closes; then `tail` if the server is still silent.
    Flood SendFlood(const std::string& head, const std::string& piece, std::size_t budget,
                    const std::string& tail = {});

  private:
    int fd_ = -1;
    bool closed_ = false;
};

// A masked client WebSocket frame (FIN set) of `opcode` carrying `payload`.
std::string ClientFrame(std::uint8_t opcode, std::string_view payload, bool masked = true);
// The head of a preview handshake to `path`, with `extra` header lines (each ending in CRLF).
std::string PreviewHandshake(std::uint16_t port, const std::string& path = "/api/preview",
                             const std::string& extra = {});

}  // namespace np::test
