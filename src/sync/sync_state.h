#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/errors.h"

namespace np {

enum class TSyncRole { Master, Remote };

// What a box in a MultiSync fleet has seen so far; read from any thread.
struct TSyncState {
    TSyncRole role = TSyncRole::Master;
    // A remote: the address of the master heard last (empty before any). A master: where it
    // sends.
    std::string master;
    // A remote: the master's frame less ours at the last sync heard.
    std::optional<double> offset_frames;
    std::uint64_t packets = 0;          // sent by a master; received by a remote
    std::uint64_t bad_packets = 0;      // refused
    std::uint64_t ignored_packets = 0;  // other control types, media, other masters
    std::uint64_t send_errors = 0;      // a master's sends that failed
    std::optional<Error> last_bad;      // why the last bad packet was refused
    std::optional<Error> last_send_failure;
    bool lost = false;  // a remote: the master has been silent too long
};

}  // namespace np
