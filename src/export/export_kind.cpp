/*
 * Turns an output name into the kind of export it asks for, and a kind back into the first file
 * name to be written. Both directions work on the text alone and touch no disk. FirstFileWritten
 * relies on the pattern check that ExportKindOfName makes before it answers PngSequence.
 */
#include "export/export_kind.h"

#include <algorithm>
#include <cctype>

namespace np {
namespace {

std::string LowerExtension(const std::string& file_name) {
    const std::size_t slash = file_name.find_last_of('/');
    const std::size_t dot = file_name.find_last_of('.');
    // A dot before the last slash belongs to a directory, so "out.d/clip" has no extension. The
    // result keeps its dot.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = file_name.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return ext;
}

// One printf-style frame number (%d or %0Nd) in the last part of the name, nothing else
// with a percent sign.
bool HasFrameNumberPattern(const std::string& file_name) {
    const std::size_t slash = file_name.find_last_of('/');
    const std::string base = file_name.substr(slash == std::string::npos ? 0 : slash + 1);
    int patterns = 0;
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (base[i] != '%') continue;
        std::size_t j = i + 1;
        while (j < base.size() && std::isdigit(static_cast<unsigned char>(base[j]))) ++j;
        // The 'd' must follow after at most two digits: %05d passes, while %%, %x or %123d refuses
        // the whole name.
        if (j >= base.size() || base[j] != 'd' || j - i - 1 > 2) return false;
        ++patterns;
        i = j;
    }
    return patterns == 1;
}

}  // namespace

std::string FirstFileWritten(const std::string& file_name, TExportKind kind) {
    if (kind != TExportKind::PngSequence) return file_name;
    const std::size_t slash = file_name.find_last_of('/');
    const std::size_t at = file_name.find('%', slash == std::string::npos ? 0 : slash + 1);
    if (at == std::string::npos) return file_name;
    std::size_t end = at + 1;
    std::size_t width = 0;
    while (end < file_name.size() && std::isdigit(static_cast<unsigned char>(file_name[end])))
        width = width * 10 + std::size_t(file_name[end++] - '0');
    std::string number = "1";
    // "%05d" gives width 5, so "1" gets four zeros in front; "%d" gives width 0 and stays "1".
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    // `end` stands on the 'd', which is dropped with the rest of the pattern.
    return file_name.substr(0, at) + number + file_name.substr(end + 1);
}

std::optional<TExportKind> ExportKindOfName(const std::string& file_name) {
    const std::string ext = LowerExtension(file_name);
    if (ext == ".avi") return TExportKind::Avi;
    if (ext == ".mp4") return TExportKind::Mp4;
    if (ext == ".webm") return TExportKind::WebM;
    if (ext == ".gif") return TExportKind::Gif;
    if (ext == ".fseq") return TExportKind::Fseq;
    if (ext == ".png" && HasFrameNumberPattern(file_name)) return TExportKind::PngSequence;
    return std::nullopt;
}

}  // namespace np
