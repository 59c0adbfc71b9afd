/*
 * Searches in two passes for the sound file that goes with a show; the first hit ends the search.
 * The media name is tried as up to three paths, then the show's folder is scanned for files
 * sharing its stem. File system errors count as not found, so they lead to an empty result.
 */
#include "audio/show_music.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace np {
namespace {

namespace fs = std::filesystem;

bool IsFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

std::string Lower(std::string text) {
    // std::tolower is undefined for negative values, so bytes go in as unsigned char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<std::string> FindShowMusic(const std::string& show_path,
                                         const std::string& fseq_media_name) {
    const fs::path show(show_path);
    const fs::path folder = show.parent_path();
    if (!fseq_media_name.empty()) {
        // Sequencers write the path of the machine the show was made on, often a Windows one.
        std::string name = fseq_media_name;
        std::replace(name.begin(), name.end(), '\\', '/');
        const fs::path named(name);
        if (named.is_absolute() && IsFile(named)) return named.string();
        if (named.is_relative() && IsFile(folder / named)) return (folder / named).string();
        // C:\Music\a.mp3 has become C:/Music/a.mp3, a relative path on Linux; here only its last
        // part, a.mp3, is looked for.
        if (const fs::path beside = folder / named.filename(); IsFile(beside))
            return beside.string();
    }
    // In the order of the list; an extension in capitals (SONG.MP3 from Windows) is found too.
    constexpr std::array<std::string_view, 6> kExtensions = {".mp3",  ".m4a",  ".ogg",
                                                             ".opus", ".flac", ".wav"};
    const std::string stem = show.stem().string();
    std::error_code ec;
    std::optional<std::string> found;
    std::size_t best = kExtensions.size();
    for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, ec), end;
         !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.stem().string() != stem || !IsFile(p)) continue;
        const std::string ext = Lower(p.extension().string());
        // Only extensions ranked before the best so far are tried: once .ogg (2) is found, .mp3
        // (0) replaces it but .wav (5) does not.
        for (std::size_t i = 0; i < best; ++i)
            if (ext == kExtensions[i]) {
                best = i;
                found = (folder.empty() ? p.filename() : p).string();
            }
    }
    return found;
}

}  // namespace np
