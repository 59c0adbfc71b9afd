/*
 * Turns serve's sync options into a TSyncChoice, or into the text of the first usage error. The
 * role is settled first, since it decides which of the other options are allowed; each role
 * refuses those of the other. After an error `choice` may be partly filled and should not be used.
 */
#include "cli/sync_options.h"

#include <arpa/inet.h>

namespace np::cli {

std::optional<std::string> ReadSyncOptions(OptionParser& options, TSyncChoice& choice) {
    choice = {};
    const std::optional<std::string> role = options.Value("--sync");
    const std::optional<int> port = options.IntValue("--sync-port");
    if (!options.ok()) return options.error();
    if (!role) {
        // The list also holds --sync, which is known to be absent here and so never matches.
        for (const std::string& name : kSyncValueOptions)
            if (options.Value(name)) return name + " goes with --sync master or --sync remote";
        return std::nullopt;
    }
    if (*role != "master" && *role != "remote") return "--sync is master or remote";
    if (port && (*port < 1 || *port > 65535)) return "--sync-port must be 1 to 65535";
    // The range check above keeps this cast from cutting the number short.
    const std::uint16_t sync_port = port ? std::uint16_t(*port) : kSyncPort;
    if (*role == "master") {
        choice.role = TSyncRole::Master;
        for (const char* name : {"--sync-from", "--sync-lost"})
            if (options.Value(name)) return std::string(name) + " goes with --sync remote";
        if (const auto wrong = ParseSyncDestinations(options.Value("--sync-to").value_or(""),
                                                     sync_port, choice.destinations))
            return "--sync-to needs IPv4 addresses with ports of 1 to 65535, not '" + *wrong + "'";
        return std::nullopt;
    }
    choice.role = TSyncRole::Remote;
    if (options.Value("--sync-to")) return "--sync-to goes with --sync master";
    choice.remote.port = sync_port;
    if (const std::optional<std::string> from = options.Value("--sync-from")) {
        in_addr parsed{};
        // The parsed address serves only as a check, and the text is what is kept. "10.0.0" and
        // host names are refused.
        if (::inet_pton(AF_INET, from->c_str(), &parsed) != 1)
            return "--sync-from needs an IPv4 address, not '" + *from + "'";
        choice.remote.from = *from;
    }
    const std::string lost = options.Value("--sync-lost").value_or("hold");
    if (lost != "hold" && lost != "black") return "--sync-lost is hold or black";
    choice.remote.lost = lost == "hold" ? TSyncLost::Hold : TSyncLost::Black;
    return std::nullopt;
}

}  // namespace np::cli
