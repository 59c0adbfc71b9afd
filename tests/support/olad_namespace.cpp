/*
 * Prepares a run of olad on a network of its own. A test first asks OladUnavailable, which gives a
 * reason to skip or nothing, then writes the plugin files and puts its own commands after the text
 * of OladScriptStart. That text does not create the namespace: it has to run as root inside one,
 * or it would change the host's interfaces.
 */
#include "support/olad_namespace.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "support/xvfb_session.h"

namespace np::test {

std::optional<std::string> OladUnavailable() {
    if (::geteuid() != 0) return "a private network namespace needs root";
    for (const char* tool :
         {"olad", "ola_patch", "ola_recorder", "ola_dev_info", "unshare", "runuser", "ip"})
        if (!OnPath(tool)) return std::string(tool) + " is not installed";
    // Tried for real, since a container may refuse a namespace even to root.
    if (!Shell("unshare -n true")) return "no network namespace here";
    return std::nullopt;
}

void WriteOladConfig(const std::string& conf,
                     const std::vector<std::pair<std::string, std::string>>& plugins) {
    std::filesystem::create_directories(conf);
    for (const char* plugin :
         {"artnet",    "dummy",   "e131",    "espnet",           "ftdidmx", "gpio",     "karate",
          "kinet",     "milinst", "opendmx", "openpixelcontrol", "osc",     "pathport", "renard",
          "sandnet",   "shownet", "spi",     "stageprofi",       "uartdmx", "usbdmx",   "usbserial",
          "dmx4linux", "nanoleaf"})
        std::ofstream(conf + "/ola-" + plugin + ".conf") << "enabled = false\n";
    // Must follow the loop above: opening the file again truncates it, so a plugin's given lines
    // replace its "enabled = false".
    for (const auto& [plugin, lines] : plugins)
        std::ofstream(conf + "/ola-" + plugin + ".conf") << lines;
}

std::string OladScriptStart(const std::string& dir, const std::string& conf, const std::string& log,
                            int devices) {
    // The chown comes before olad starts because olad runs as nobody. The exit trap stops it
    // however the script ends. The wait makes up to 300 tries, 0.1 s apart, for exactly `devices`
    // devices, then goes on regardless.
    return "set -e\n"
           "ip link set lo up\n"
           "ip link add np0 type veth peer name np1\n"
           "ip addr add 198.51.100.1/24 dev np0\n"
           "ip link set np1 up\n"
           "ip link set np0 up\n"
           "chown -R nobody " +
           dir +
           "\n"
           "runuser -u nobody -- olad -c " +
           conf + " --no-http --no-register-with-dns-sd -l 3 > " + log +
           " 2>&1 &\n"
           "olad=$!\n"
           "trap 'kill $olad 2>/dev/null; wait $olad 2>/dev/null || true' EXIT\n"
           "for i in $(seq 300); do\n"
           "  [ \"$(ola_dev_info 2>/dev/null | grep -c '^Device')\" = " +
           std::to_string(devices) +
           " ] && break\n"
           "  sleep 0.1\n"
           "done\n";
}

}  // namespace np::test
