/*
 * Turns the options of `listen` and `serve --listen` into receiver settings: protocols, ports, the
 * window of channels kept and the E1.31 universes to join. ReadListenOptions() reads and checks
 * the numbers first, then sizes the window from a universe count, a grid or a layout file.
 * DrawnLayout() takes the same TListenChoice afterwards, so the cells drawn come from the choice
 * that sized the window.
 */
#include "cli/listen_options.h"

#include <cstdio>

namespace np::cli {

namespace {

std::optional<std::pair<int, int>> ParseGrid(const std::string& text) {
    int cols = 0, rows = 0;
    char x = 0, rest = 0;
    // Exactly three conversions means nothing follows the rows: 64x32 gives 3, 64x32a also fills
    // `rest` and gives 4, and 64x gives 2.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &cols, &x, &rows, &rest) != 3 || x != 'x')
        return std::nullopt;
    // Widened before multiplying, since two large ints could overflow. The limit also keeps the
    // channel count, three per cell and so at most 15,000,000, well within 32 bits.
    if (cols < 1 || rows < 1 || std::int64_t(cols) * rows > 5'000'000) return std::nullopt;
    return std::pair{cols, rows};
}

}  // namespace

std::vector<std::string> ListenValueOptions(const std::string& bind_option) {
    return {bind_option, "--universe",  "--universes",   "--grid",
            "--layout",  "--e131-port", "--artnet-port", "--ddp-port"};
}

std::optional<std::string> ReadListenOptions(OptionParser& options, const std::string& bind_option,
                                             TListenChoice& choice) {
    const std::optional<int> universe = options.IntValue("--universe");
    const std::optional<int> universes = options.IntValue("--universes");
    const std::optional<int> ports[3] = {options.IntValue("--ddp-port"),
                                         options.IntValue("--e131-port"),
                                         options.IntValue("--artnet-port")};
    if (!options.ok()) return options.error();

    TListenSettings& s = choice.settings;
    const bool any = options.Flag("--e131") || options.Flag("--artnet") || options.Flag("--ddp");
    s.e131 = !any || options.Flag("--e131");
    s.artnet = !any || options.Flag("--artnet");
    s.ddp = !any || options.Flag("--ddp");
    for (const auto& port : ports)
        if (port && (*port < 1 || *port > 65535)) return "a port is 1 to 65535";
    // The check above refuses a typed 0, so a stored 0 can only mean that the option was not
    // given.
    s.ddp_port = std::uint16_t(ports[0].value_or(0));
    s.e131_port = std::uint16_t(ports[1].value_or(0));
    s.artnet_port = std::uint16_t(ports[2].value_or(0));
    s.bind = options.Value(bind_option).value_or("");

    // Universe numbers are E1.31's; Art-Net alone counts port-addresses from 0.
    const bool artnet_alone = s.artnet && !s.e131;
    const int first_universe = universe.value_or(artnet_alone ? 0 : 1);
    const int lowest = artnet_alone ? 0 : 1;
    const int highest = artnet_alone ? kArtNetMaxPortAddress : kE131MaxUniverse;
    if (first_universe < lowest || first_universe > highest)
        return artnet_alone ? "--universe is an Art-Net port-address, 0 to 32767"
                            : "--universe is an E1.31 universe, 1 to 63999";
    if (universes && (*universes < 1 || first_universe + *universes - 1 > highest))
        return "--universes reaches past universe " + std::to_string(highest);
    const int shapes = (options.Value("--grid") ? 1 : 0) + (options.Value("--layout") ? 1 : 0) +
                       (universes ? 1 : 0);
    if (shapes > 1) return "give one of --universes, --grid and --layout";
    if (options.Value("--layout") && universe)
        return "a layout names its own channels; --universe goes with --universes or --grid";
    std::uint32_t channels = std::uint32_t(universes.value_or(1)) * 510;
    std::optional<std::pair<int, int>>& grid = choice.grid;
    if (const auto text = options.Value("--grid")) {
        grid = ParseGrid(*text);
        if (!grid) return "--grid is COLSxROWS, such as 64x32";
        channels = std::uint32_t(grid->first) * std::uint32_t(grid->second) * 3;
    }
    // Turns a universe number into a channel offset: E1.31 universe 3 starts at (3 - 1) * 510 =
    // 1020, but port-address 3 of Art-Net alone at 3 * 510 = 1530.
    s.window.first = std::uint32_t(first_universe - lowest) * 510;
    if (const auto layout_file = options.Value("--layout")) {
        choice.layout = TChannelLayout::FromFile(*layout_file);
        if (choice.layout->ChannelsUsed() == 0 || choice.layout->ChannelsUsed() > kDdpChannelSpace)
            return "the layout's channels must lie within the first 16 M";
        // --universe is refused with a layout above, so no offset is lost here.
        s.window.first = 0;
        channels = std::uint32_t(choice.layout->ChannelsUsed());
    }
    s.window.count = channels;
    s.join_first = first_universe;
    // Rounded up so that a partly filled last universe is joined too: a 64x32 grid has 6144
    // channels, and (6144 + 509) / 510 is 13.
    s.join_count = s.e131 && !artnet_alone ? int((channels + 509) / 510) : 0;
    return std::nullopt;
}

TChannelLayout DrawnLayout(const TListenChoice& choice) {
    if (choice.layout) return *choice.layout;
    if (choice.grid) return TChannelLayout::Grid(choice.grid->first, choice.grid->second);
    return TChannelLayout::NearSquare(choice.settings.window.count);
}

}  // namespace np::cli
