#pragma once

#include <optional>
#include <string>

namespace np {

// The music that goes with a show: the file named by an FSEQ's "mf" header when it can be
// found (as written, or by its file name beside the show), else a file beside the show with
// the show's base name and a music extension (.mp3, .m4a, .ogg, .opus, .flac, .wav, in
// either case). A file the user chose is used as it is and needs no search.
std::optional<std::string> FindShowMusic(const std::string& show_path,
                                         const std::string& fseq_media_name = {});

}  // namespace np
