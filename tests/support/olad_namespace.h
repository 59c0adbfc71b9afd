#pragma once

#include <optional>
#include <string>
#include <vector>

namespace np::test {

// OLA's olad run in a network namespace of its own: loopback, and an unconnected veth pair at
// 198.51.100.1 because its E1.31 plugin wants an interface that is not loopback. Nothing it
// does can leave the namespace, and its fixed ports cannot meet another run's.

// Why olad cannot run here (not root, a tool missing, no namespaces), or nothing.
std::optional<std::string> OladUnavailable();

// Writes olad's configuration into `conf`: every plugin off but those given, each with its
// own lines ("enabled = true\n…").
void WriteOladConfig(const std::string& conf,
                     const std::vector<std::pair<std::string, std::string>>& plugins);

// The start of a script for `unshare -n sh`: sets up the interfaces, starts olad as nobody on
// `conf` (logging to `log`), waits until it has `devices` devices and ends it on exit.
// `dir` (holding both) is handed to nobody.
std::string OladScriptStart(const std::string& dir, const std::string& conf, const std::string& log,
                            int devices);

}  // namespace np::test
