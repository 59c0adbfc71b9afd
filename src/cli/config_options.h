#pragma once

#include <span>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/option_table.h"

namespace np::cli {

// `--config FILE` among `args` gives every option of `table` from a JSON object: keys are the
// options without "--", a text or number for a value, a list for one of `repeatable`, true or
// false for a flag. An option the command line gives as well takes the command line's
// value(s). Returns the arguments with the file's options before the command line's and
// --config removed; the arguments as they are without --config. Raises Error (FileError, or a
// config message with the line and column) for a file that cannot be used.
Args ApplyConfigFile(const Args& args, std::span<const OptionInfo> table,
                     const std::vector<std::string>& repeatable);

}  // namespace np::cli
