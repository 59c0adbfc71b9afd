/*
 * Talks to a loopback server over a bare socket and builds the bytes for it: WebSocket frames and
 * the handshake that precedes them. The socket is non-blocking once connected, so sending and
 * receiving are loops around poll that share one deadline per call. A hard socket error, or an end
 * of stream seen while reading, sets closed_, and from then on the loops do no more work. Replies
 * are handed back as raw bytes, unparsed.
 */
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "support/deadline.h"

namespace np::test {

using Clock = std::chrono::steady_clock;

// A failed socket, bind or connect leaves fd_ at -1, which connected() reports; nothing is thrown.
// The local port stays 0, so the kernel picks a free one.
RawConnection::RawConnection(std::uint16_t port, const char* from) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return;
    }
    // Set only now, so that connect above has finished or failed by the time it returns.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    fd_ = fd;
}

RawConnection::~RawConnection() {
    if (fd_ >= 0) close(fd_);
}

bool RawConnection::Send(std::string_view bytes, int timeout_ms) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!bytes.empty() && fd_ >= 0 && !closed_) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error here; without it SIGPIPE could
        // end the whole test process.
        const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(std::size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed_ = true;
            return false;
        }
        pollfd p{fd_, POLLOUT, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0) return false;
    }
    return bytes.empty();
}

// The search for `until` covers everything gathered so far, so a marker split over two reads is
// found. The result may run on past the marker, and on a timeout it holds whatever came.
std::string RawConnection::Receive(int timeout_ms, std::string_view until) {
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string got;
    char buffer[65536];
    while (fd_ >= 0 && !closed_ && (until.empty() || got.find(until) == std::string::npos)) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, MsLeft(end)) <= 0) break;
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n > 0) {
            got.append(buffer, std::size_t(n));
        } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            closed_ = true;
        }
    }
    return got;
}

bool RawConnection::ClosedWithin(int timeout_ms) {
    // With no `until`, only the close or the timeout ends this call.
    Receive(timeout_ms);
    return closed_;
}

// The budget is looked at only between pieces, so `sent` can pass it: a head of 100, pieces of
// 1000 and a budget of 1500 end at 2100.
RawConnection::Flood RawConnection::SendFlood(const std::string& head, const std::string& piece,
                                              std::size_t budget, const std::string& tail) {
    Flood flood;
    const Clock::time_point end = Clock::now() + std::chrono::seconds(60);
    std::string pending = head;
    bool tail_sent = tail.empty();
    char buffer[65536];
    while (fd_ >= 0 && !closed_ && Clock::now() < end) {
        if (pending.empty()) {
            if (flood.sent < budget) {
                pending = piece;
            } else if (!tail_sent) {
                pending = tail;
                tail_sent = true;
            }
        }
        // Asks for POLLOUT only while something is pending, since a writable socket would
        // otherwise wake the loop at once, over and over. With everything sent, three silent
        // seconds end the wait.
        pollfd p{fd_, short(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0};
        if (poll(&p, 1, pending.empty() ? 3000 : MsLeft(end)) <= 0) break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n > 0) {
                flood.answer.append(buffer, std::size_t(n));
                break;  // the server has spoken
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed_ = true;
            continue;
        }
        const ssize_t n = send(fd_, pending.data(), pending.size(), MSG_NOSIGNAL);
        if (n > 0) {
            flood.sent += std::size_t(n);
            pending.erase(0, std::size_t(n));
        } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            closed_ = true;
        }
    }
    // Gathers the rest of an answer that came in several parts; it adds nothing once closed_ is
    // set.
    flood.answer += Receive(200);
    return flood;
}

// The payload must not exceed 65535 bytes, as the longer length form is not written. A masked
// payload of 300 bytes has 0xFE, 0x01, 0x2C after the opcode byte.
std::string ClientFrame(std::uint8_t opcode, std::string_view payload, bool masked) {
    std::string frame;
    frame += char(0x80 | opcode);
    const char mask_bit = masked ? char(0x80) : char(0);
    if (payload.size() < 126) {
        frame += char(mask_bit | char(payload.size()));
    } else {
        frame += char(mask_bit | 126);
        frame += char(payload.size() >> 8);
        frame += char(payload.size() & 0xFF);
    }
    const char key[4] = {0x12, 0x34, 0x56, 0x78};
    if (masked) frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += masked ? char(payload[i] ^ key[i % 4]) : payload[i];
    return frame;
}

std::string PreviewHandshake(std::uint16_t port, const std::string& path,
                             const std::string& extra) {
    // `extra` goes before the empty line that ends the head, so a line in it without its CRLF
    // would spoil that ending.
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
           extra + "\r\n";
}

}  // namespace np::test
