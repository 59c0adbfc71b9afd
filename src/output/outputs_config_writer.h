#pragma once

#include <string>
#include <vector>

#include "output/outputs_config.h"

namespace np {

// The outputs file of `entries`, as ReadOutputsFileEntries reads it back: the fields of the
// table always (for DDP those it uses), the others only where they differ from the defaults,
// each output on a line or two of its own. The same entries give the same bytes.
std::string OutputsFileText(const std::vector<TOutputsFileEntry>& entries);

// Writes the file whole or leaves it as it was (FileError with the reason).
void WriteOutputsFile(const std::string& file_name, const std::vector<TOutputsFileEntry>& entries);

}  // namespace np
