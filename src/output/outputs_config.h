#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/errors.h"
#include "output/host_resolver.h"
#include "output/output_settings.h"

namespace np {

// A file of lamp outputs that cannot be used; what() is one sentence: the line and column of
// a syntax error, or the output and the field that is wrong.
class OutputsConfigError : public Error {
  public:
    explicit OutputsConfigError(const std::string& text) : Error(text) {}
    explicit OutputsConfigError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
    OutputsConfigError(Msg id, std::vector<std::string> details, const Error& cause)
        : Error(id, std::move(details), cause) {}
};

struct TOutputsConfigOptions {
    // Look every host up now, so a name that does not resolve is reported with the file. The
    // lookups run together and are waited for at most the resolver's timeout.
    bool resolve_hosts = true;
    // The lookups go there, so that a sender with the same resolver finds their answers; a
    // resolver of the reader's own when none is given.
    THostResolver* resolver = nullptr;
    // Gets one sentence for each host whose name server did not answer within the timeout:
    // such a host is no error, its output sends once the answer comes.
    std::vector<std::string>* unanswered = nullptr;
};

// {"outputs": [{"protocol": "e131", "host": "192.168.1.60", "universe": 1,
//   "channels_per_universe": 510, "first_cell": 0, "cell_count": 1536, "order": "GRB",
//   "brightness": 80}, …]}
// Fields: protocol (ddp, e131, artnet), host ("multicast" for E1.31 groups), port, universe,
// channels_per_universe, first_cell, cell_count, order, brightness, gamma, priority,
// sync_universe (E1.31), sync (Art-Net ArtSync), broadcast (Art-Net), enabled, first_channel
// (0-based, where the output lies in a sequence's channels: see channel_space.h). Outputs with
// "enabled": false are left out.
std::vector<TOutputSettings> ParseOutputsConfig(std::span<const std::uint8_t> json,
                                                TOutputsConfigOptions options = {});
// One output of a file as it stands there, in use or not ("enabled": false).
struct TOutputsFileEntry {
    TOutputSettings settings;
    bool enabled = true;
    bool operator==(const TOutputsFileEntry&) const = default;
};
// Every output of a file, disabled ones too, for an editor: only the fields' types and ranges
// are checked (an output to mend is read as it is); CheckOutputSettings tells what else is
// wrong.
std::vector<TOutputsFileEntry> ParseOutputsFileEntries(std::span<const std::uint8_t> json);
// Raises OutputsConfigError naming the file, FileError when it cannot be read.
std::vector<TOutputsFileEntry> ReadOutputsFileEntries(const std::string& file_name);

// The fields an output may hold, as the reader knows them.
std::span<const char* const> OutputsFileFields();
// Raises OutputsConfigError naming the file, FileError when it cannot be read.
std::vector<TOutputSettings> ReadOutputsConfig(const std::string& file_name,
                                               TOutputsConfigOptions options = {});

// Checks one output's fields as the file reader does; `where` names it in the message, in each
// language (OutputNumbered, OutputOfProtocol).
void CheckOutputSettings(const TOutputSettings& settings, const Error& where,
                         TOutputsConfigOptions options = {});

// The quick form of one output: "HOST" or "HOST:PORT" ("[::1]:4048" for IPv6); for E1.31,
// "multicast" sends to the universes' groups.
TOutputSettings ParseQuickOutput(TLampProtocol protocol, const std::string& target);

}  // namespace np
