/*
 * Talks HTTP to a server on loopback and starts the show server as a child process for it to talk
 * to. Get and Post build their text with RawRequest and hand it to SendRaw, which sends and
 * receives in one poll loop until ParseReply finds a complete reply. Failures there come back as a
 * default HttpReply with status 0 rather than as an exception. ShowServerProcess learns its port
 * from the child's output, so a test checks up() before using port().
 */
#include "support/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <thread>

#include "support/deadline.h"

namespace np::test {

namespace {

using Clock = std::chrono::steady_clock;

// The cast matters: tolower is undefined for negative values, which a plain char above 127 may
// have.
std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Parses a reply once all of it is in `data`; nothing while more is to come.
std::optional<HttpReply> ParseReply(const std::string& data) {
    // SendRaw calls this again after each piece received, so it starts from the beginning every
    // time and keeps no state.
    const std::size_t head_end = data.find("\r\n\r\n");
    if (head_end == std::string::npos) return std::nullopt;
    HttpReply reply;
    std::size_t line_end = data.find("\r\n");
    const std::string status_line = data.substr(0, line_end);
    // "HTTP/1.1 200" is 12 characters, with the code at 9 to 11; anything shorter has no full code
    // to read.
    if (status_line.size() < 12) return std::nullopt;
    reply.status = std::stoi(status_line.substr(9, 3));
    std::size_t at = line_end + 2;
    // The last header's line break is the one at head_end, so the search inside always finds an
    // end, and `at` then becomes head_end + 2 and stops the loop. A reply without headers skips it
    // altogether.
    while (at < head_end) {
        line_end = data.find("\r\n", at);
        const std::string line = data.substr(at, line_end - at);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            // Names are lowered so that the lookup of content-length works however the server
            // spells it. A repeated header keeps its last value.
            reply.headers[Lower(line.substr(0, colon))] = value;
        }
        at = line_end + 2;
    }
    const auto length = reply.headers.find("content-length");
    // Without a Content-Length the reply counts as complete at the blank line, with an empty body;
    // this lets the answer to an upgrade return while the connection stays open.
    const std::size_t want = length == reply.headers.end() ? 0 : std::stoul(length->second);
    // The 4 is the blank line's own bytes: with head_end at 80 and a length of 20, 104 bytes must
    // have come. Bytes beyond that are left out of the body.
    if (data.size() < head_end + 4 + want) return std::nullopt;
    reply.body = data.substr(head_end + 4, want);
    return reply;
}

}  // namespace

HttpReply SendRaw(std::uint16_t port, const std::string& raw, int timeout_ms) {
    // One end time is shared by all the polls, so a server that trickles its answer cannot stretch
    // the wait with each piece.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    HttpReply reply;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        std::string data;
        std::size_t sent = 0;
        char buffer[65536];
        while (MsLeft(end) > 0) {
            // Writability is asked for only while request bytes remain; a connected socket is
            // nearly always writable, so poll would otherwise return at once and the loop would
            // spin instead of waiting for the reply.
            pollfd p{fd, short(POLLIN | (sent < raw.size() ? POLLOUT : 0)), 0};
            if (poll(&p, 1, MsLeft(end)) <= 0) break;
            // Reading goes before writing, so a server that answers before taking the whole
            // request is still heard.
            if (p.revents & POLLIN) {
                const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
                // The peer closed or failed before the reply was complete; what came so far is
                // dropped and the status stays 0.
                if (n <= 0) break;
                data.append(buffer, std::size_t(n));
                if (auto parsed = ParseReply(data)) {
                    reply = *parsed;
                    break;
                }
            } else if (p.revents & POLLOUT) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return; SIGPIPE
                // would by default kill the test program. A send may take only part, hence the
                // running offset.
                const ssize_t n = send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += std::size_t(n);
            } else {
                break;
            }
        }
    }
    close(fd);
    return reply;
}

// An empty `body` differs from none: it still sends the JSON type and a Content-Length of 0.
// `headers` are added as given after the built ones, so naming Host there as well sends it twice.
std::string RawRequest(const std::string& method, const std::string& path,
                       const std::optional<std::string>& host, const Headers& headers,
                       const std::optional<std::string>& body) {
    std::string raw = method + " " + path + " HTTP/1.1\r\n";
    if (host) raw += "Host: " + *host + "\r\n";
    raw += "Connection: close\r\n";
    if (body)
        raw += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) +
               "\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    return raw + "\r\n" + body.value_or("");
}

// The key is fixed, so the accept value a server derives from it is the same on every run.
std::string RawUpgrade(const std::string& path, const std::optional<std::string>& host,
                       const Headers& headers) {
    std::string raw = "GET " + path + " HTTP/1.1\r\n";
    if (host) raw += "Host: " + *host + "\r\n";
    raw +=
        "Upgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
    return raw + "\r\n";
}

HttpReply Get(std::uint16_t port, const std::string& path, const Headers& headers) {
    return SendRaw(port, RawRequest("GET", path, "127.0.0.1:" + std::to_string(port), headers));
}

HttpReply Post(std::uint16_t port, const std::string& path, const std::string& body,
               const Headers& headers) {
    return SendRaw(port,
                   RawRequest("POST", path, "127.0.0.1:" + std::to_string(port), headers, body));
}

// A plain scan rather than std::regex: clients on several threads call this, and compiling
// regexes at once races in libstdc++'s locale cache.
std::string JsonField(const std::string& json, const std::string& name) {
    // The opening quote keeps "fps" from matching inside "max_fps". The first match in the text
    // wins, at whatever depth, and the value must follow the colon without a space.
    const std::string key = "\"" + name + "\":";
    const std::size_t at = json.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    if (start < json.size() && json[start] == '"') {
        for (std::size_t i = start + 1; i < json.size(); ++i) {
            // Steps over the escaped character, so the inner quote of "a\"b" does not end the
            // text. Escapes are returned as written.
            if (json[i] == '\\')
                ++i;
            else if (json[i] == '"')
                return json.substr(start, i + 1 - start);
        }
        return {};
    }
    // In {"fps":40,"on":true} the value of fps starts at 7 and the comma is at 9, which gives
    // "40". A nested object or array would be cut at its first comma or closing bracket.
    const std::size_t end = json.find_first_of(",}]", start);
    return json.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

ShowServerProcess::ShowServerProcess(const std::string& cli, const std::vector<std::string>& args,
                                     const std::vector<std::string>& extra_env) {
    static std::atomic<int> counter{0};
    log_ = "/tmp/neonplay-serve-" + std::to_string(getpid()) + "-" + std::to_string(counter++) +
           ".log";
    // Port 0 lets the system pick a free port, so servers of parallel tests do not collide; the
    // number is then known only from the output.
    std::vector<std::string> argv = {cli, "serve", "--port", "0"};
    argv.insert(argv.end(), args.begin(), args.end());
    process_ = std::make_unique<ChildProcess>(argv, extra_env, log_);
    const std::regex serving("serving on http://[^ ]*:([0-9]+)/");
    const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
    // Also stops when the child exits early, so a bad argument does not cost the full 20 seconds.
    // Either way port_ stays 0 and up() is false.
    while (Clock::now() < end && process_->running()) {
        std::smatch match;
        const std::string out = process_->Output();
        if (std::regex_search(out, match, serving)) {
            port_ = std::uint16_t(std::stoi(match[1].str()));
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t ShowServerProcess::ResidentKib() const {
    std::ifstream status("/proc/" + std::to_string(process_->pid()) + "/status");
    std::string line;
    // For "VmRSS:   51200 kB" stoul skips the blanks and stops at the unit, which gives 51200.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
    return 0;
}

ShowServerProcess::~ShowServerProcess() {
    // Reset by hand because members are destroyed only after this body, when the log handed to the
    // child process would already be gone.
    process_.reset();
    std::remove(log_.c_str());
}

}  // namespace np::test
