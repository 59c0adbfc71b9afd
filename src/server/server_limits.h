#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace np {

// What one client may cost the show server. Every limit is enforced by the one HTTP parser and
// the sockets around it, before any of the client's bytes reach the API.

inline constexpr std::size_t kMaxRequestHead = 16 * 1024;  // request line, fields, blank line
inline constexpr std::int64_t kMaxRequestBody = 64 * 1024;

// A connection has this long to bring each whole request, counted from the end of the last
// exchange: bytes trickling in do not extend it.
inline constexpr std::chrono::seconds kRequestTimeout{30};
// A reply that the client does not take within this time ends the connection.
inline constexpr std::chrono::seconds kWriteTimeout{10};
// After a refusal or "Connection: close" the server reads and drops what the client still
// sends, for at most this long and this much, so that the reply is not lost to a reset.
inline constexpr std::chrono::milliseconds kLingerTime{1000};
inline constexpr std::size_t kLingerBytes = 1024 * 1024;

// Connections held at once, in all and from one address. Beyond them the oldest idle one is
// closed for the newcomer. File descriptors kept free beyond the total for the program itself.
inline constexpr std::size_t kMaxConnections = 4096;
inline constexpr std::size_t kMaxConnectionsPerAddress = 256;
inline constexpr std::size_t kSpareDescriptors = 64;

// Preview sockets: clients only listen, so what they may send is small.
inline constexpr std::size_t kMaxPreviewMessageIn = 1024;
inline constexpr int kMaxPingsPerSecond = 20;
// A preview message still unsent after this long means the client stopped reading.
inline constexpr std::chrono::seconds kPreviewStallLimit{5};
inline constexpr std::chrono::seconds kHandshakeTimeout{10};
// A preview client silent this long is asked with a ping; without an answer it is closed.
inline constexpr std::chrono::seconds kPreviewIdleTimeout{60};

// Threads that run the API's requests, so that a slow one (opening a large show) does not hold
// up the others or the sockets.
inline constexpr int kApiWorkers = 4;

// The limits a listener works with: the ones above, or tighter ones in tests of time and caps.
struct TServerLimits {
    std::chrono::milliseconds request_timeout = kRequestTimeout;
    std::size_t max_connections = kMaxConnections;
    std::size_t max_connections_per_address = kMaxConnectionsPerAddress;
};

}  // namespace np
