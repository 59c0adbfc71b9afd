#pragma once

#include <string>
#include <vector>

#include "cli/commands.h"

namespace np::cli {

// What a command's options may be, for reading them from a config file.
struct OptionKinds {
    std::vector<std::string> valued;      // "--port", …
    std::vector<std::string> flags;       // "--listen", …
    std::vector<std::string> repeatable;  // valued options given more than once
};

// `--config FILE` among `args` gives every option from a JSON object: keys are the options
// without "--", a text or number for a value, a list for a repeatable option, true or false
// for a flag. An option the command line gives as well takes the command line's value(s).
// Returns the arguments with the file's options before the command line's and --config
// removed; the arguments as they are without --config. Raises Error (FileError, or a
// config message with the line and column) for a file that cannot be used.
Args ApplyConfigFile(const Args& args, const OptionKinds& kinds);

}  // namespace np::cli
