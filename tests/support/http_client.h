#pragma once

// A plain HTTP/1.1 client over a loopback socket, and the show server run as its own process:
// tests see exactly the bytes a browser or curl would send and get.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/xvfb_session.h"

namespace np::test {

struct HttpReply {
    int status = 0;                              // 0: no answer within the time
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// Sends `raw` as it is to 127.0.0.1:port and reads one reply (by its Content-Length), waiting
// at most `timeout_ms` in all.
HttpReply SendRaw(std::uint16_t port, const std::string& raw, int timeout_ms = 5000);

using Headers = std::vector<std::pair<std::string, std::string>>;
// The bytes of one request closing its connection: `host` as the Host header (none without),
// a JSON `body` with its length where there is one.
std::string RawRequest(const std::string& method, const std::string& path,
                       const std::optional<std::string>& host, const Headers& headers = {},
                       const std::optional<std::string>& body = std::nullopt);
// The same with the handshake of a WebSocket upgrade.
std::string RawUpgrade(const std::string& path, const std::optional<std::string>& host,
                       const Headers& headers = {});
// Get and Post name 127.0.0.1:port as the host.
HttpReply Get(std::uint16_t port, const std::string& path, const Headers& headers = {});
HttpReply Post(std::uint16_t port, const std::string& path, const std::string& body,
               const Headers& headers = {});

// The value of a top-level JSON field as written in `json` (a number, true/false, a quoted
// text with its quotes), enough for the flat answers of the API.
std::string JsonField(const std::string& json, const std::string& name);

// The answer of GET /api/status.
inline std::string StatusBody(std::uint16_t port) {
    return Get(port, "/api/status").body;
}

// Waits, at most `seconds`, for `done` to hold for the status. Generous: a loaded machine with a
// sanitizer build may hold the server back for seconds.
template <typename Done>
bool StatusBecomes(std::uint16_t port, Done done, double seconds = 30) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done(StatusBody(port))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// `neonplay-cli serve` (the program at `cli`) with the given arguments and a free port, up and
// answering; `extra_env` ("NAME=value") beside the inherited environment.
class ShowServerProcess {
  public:
    ShowServerProcess(const std::string& cli, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});
    ~ShowServerProcess();
    bool up() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    std::string Output() const { return process_->Output(); }
    bool running() const { return process_->running(); }
    pid_t pid() const { return process_->pid(); }
    // The server's resident memory now, from /proc; 0 when it cannot be read.
    std::size_t ResidentKib() const;

  private:
    std::string log_;
    std::unique_ptr<ChildProcess> process_;
    std::uint16_t port_ = 0;
};

}  // namespace np::test
