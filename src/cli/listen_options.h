#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/cli_support.h"
#include "output/lamp_receiver.h"
#include "show/channel_layout.h"

namespace np::cli {

// The options that say what to receive, as `listen` and `serve --listen` take them; the address
// to receive on is `bind_option`, since serve's --bind is its web server's.
std::vector<std::string> ListenValueOptions(const std::string& bind_option);
inline const std::vector<std::string> kListenFlags = {"--e131", "--artnet", "--ddp"};

struct TListenChoice {
    TListenSettings settings;
    std::optional<TChannelLayout> layout;     // --layout
    std::optional<std::pair<int, int>> grid;  // --grid
};

// How the window's channels are drawn as cells: the layout file's matrices, the grid of --grid,
// or near-square. Raises LayoutError for more cells than can be drawn.
TChannelLayout DrawnLayout(const TListenChoice& choice);

// Reads them into `choice`; returns the usage error of a wrong one. Raises LayoutError or
// FileError for a layout file that cannot be used.
std::optional<std::string> ReadListenOptions(OptionParser& options, const std::string& bind_option,
                                             TListenChoice& choice);

}  // namespace np::cli
