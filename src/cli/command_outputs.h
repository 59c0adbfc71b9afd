#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "output/host_resolver.h"
#include "output/lamp_sender.h"
#include "output/output_settings.h"

namespace np::cli {

struct TCommandOutputs {
    std::vector<TOutputSettings> outputs;
    std::shared_ptr<THostResolver> resolver;
    // Hosts whose name server did not answer in time, each said in one sentence.
    std::vector<std::string> unanswered;
};

// The output options the commands that send to lamps share: --outputs FILE.json, or one quick
// output (--ddp, --e131, --artnet) with --order, --brightness and --universe.
// The usage error of the output options given to `command`, if any. `own_look` allows --order
// and --brightness beside an outputs file (a sequence's channels take them).
std::optional<std::string> CheckOutputOptions(OptionParser& options, const std::string& command,
                                              bool own_look = false);
// Reads the outputs file or makes the quick output, looking the hosts up. Raises
// OutputsConfigError; an empty list (every output disabled) is one too.
TCommandOutputs ReadCommandOutputs(OptionParser& options);
// After the run: each output's last send error and a host that never had an address, a line
// each on standard error.
void ReportOutputFailures(const std::vector<TOutputStatus>& outputs);

}  // namespace np::cli
