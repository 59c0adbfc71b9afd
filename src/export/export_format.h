#pragma once

#include <string_view>

namespace np {

// The kinds of file an export writes.
enum class TExportFormat { Avi, Fseq };

// The format an output name asks for by its extension, in any case; AVI for every other name,
// as the AVI export has always taken any name.
TExportFormat ExportFormatOfName(std::string_view file_name);

}  // namespace np
