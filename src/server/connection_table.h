#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace np {

enum class TConnectionState {
    kIdle,     // waiting for a request, none of it come yet
    kReading,  // part of a request has come
    kBusy,     // a request is being answered: never closed for a newcomer
    kPreview,  // a preview WebSocket
};

// One client connection as the listener counts it.
class TConnection {
  public:
    virtual ~TConnection() = default;
    virtual TConnectionState State() const = 0;
    // When the connection entered its state (for an idle one: when its last exchange ended).
    virtual std::chrono::steady_clock::time_point Since() const = 0;
    // Closes the socket now; the connection ends on its own thread of work.
    virtual void Drop() = 0;
};

// The connections of one listener, capped in all and per client address. A newcomer beyond a
// cap takes the place of the connection that loses least: the longest idle first, then the
// oldest half request, then the oldest preview. Used on the sockets' thread only.
class TConnectionTable {
  public:
    TConnectionTable(std::size_t max_total, std::size_t max_per_address);

    // Drops what must go for one more connection from `address`; false when nothing may go
    // and the newcomer is to be refused.
    bool MakeRoom(const std::string& address);
    void Add(const std::string& address, std::weak_ptr<TConnection> connection);
    std::size_t Count();
    std::size_t MaxTotal() const { return max_total_; }

  private:
    struct Entry {
        std::string address;
        std::weak_ptr<TConnection> connection;
    };
    void ForgetEnded();
    // Drops the best victim among the entries from `address` (any address when empty).
    bool DropOne(const std::string& address);

    std::size_t max_total_;
    std::size_t max_per_address_;
    std::vector<Entry> entries_;
};

}  // namespace np
