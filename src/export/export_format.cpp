/*
 * Chooses the export format from the end of the file name, ignoring case, with AVI for every name
 * not ending in .fseq.
 */
#include "export/export_format.h"

#include <algorithm>
#include <cctype>

namespace np {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    // Checked first, so the subtraction below cannot run before the start of the text.
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

TExportFormat ExportFormatOfName(std::string_view file_name) {
    if (EndsWithNoCase(file_name, ".fseq")) return TExportFormat::Fseq;
    return TExportFormat::Avi;
}

}  // namespace np
