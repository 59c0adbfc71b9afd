#include "cli/cli_support.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>

#include "core/errors.h"
#include "core/file_io.h"
#include "show/file_kind.h"
#include "show/fseq_sequence.h"
#include "show/show_summary.h"

namespace np::cli {

OptionParser::OptionParser(const Args& args, std::vector<std::string> valued,
                           std::vector<std::string> flags) {
    auto known = [](const std::vector<std::string>& list, const std::string& name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "-") {
            positional_.push_back(a);
        } else if (known(valued, a)) {
            if (i + 1 >= args.size()) {
                error_ = "option " + a + " needs a value";
                return;
            }
            values_.emplace_back(a, args[++i]);
        } else if (known(flags, a)) {
            flags_set_.push_back(a);
        } else {
            error_ = "unknown option " + a;
            return;
        }
    }
}

std::optional<std::string> OptionParser::Value(const std::string& name) const {
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

std::vector<std::string> OptionParser::Values(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& [option, value] : values_)
        if (option == name) out.push_back(value);
    return out;
}

bool OptionParser::Flag(const std::string& name) const {
    return std::find(flags_set_.begin(), flags_set_.end(), name) != flags_set_.end();
}

std::optional<int> OptionParser::IntValue(const std::string& name) {
    std::optional<std::string> text = Value(name);
    if (!text) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc() || ptr != end || text->empty()) {
        error_ = "option " + name + " needs a whole number, not '" + *text + "'";
        return std::nullopt;
    }
    return value;
}

bool IsSequenceFile(const std::string& file_name) {
    return !IsStandardStream(file_name) && ContentKindOfFile(file_name) == TContentKind::Channels;
}

bool AsksForChannelLook(const OptionParser& options) {
    for (const std::string& name : kChannelLookOptions)
        if (options.Value(name)) return true;
    return false;
}

std::optional<std::string> ReadChannelLook(const OptionParser& options, ChannelShowLook& look) {
    const std::optional<std::string> grid = options.Value("--grid");
    const std::optional<std::string> layout = options.Value("--layout");
    const std::optional<std::string> order_text = options.Value("--order");
    if (grid && layout) return "give --grid or --layout, not both";
    if (layout && order_text)
        return "--order goes with --grid; a layout file gives the order of each matrix";
    TColorOrder order = TColorOrder::RGB;
    if (order_text) {
        const std::optional<TColorOrder> parsed = ParseColorOrder(*order_text);
        if (!parsed) return "--order is one of RGB RBG GRB GBR BRG BGR, not '" + *order_text + "'";
        order = *parsed;
    }
    if (const std::optional<std::string> cell = options.Value("--cell")) {
        const std::optional<std::pair<std::int32_t, std::int32_t>> size = ParseCellSize(*cell);
        if (!size)
            return "--cell is W or WxH in pixels, 1 to " + std::to_string(kMaxChannelCellSide) +
                   ", not '" + *cell + "'";
        look.cell_width = size->first;
        look.cell_height = size->second;
    }
    if (grid) {
        const std::optional<std::pair<std::int32_t, std::int32_t>> size = ParseGridSize(*grid);
        if (!size)
            return "--grid is COLSxROWS, 1 to " + std::to_string(kMaxLayoutSide) + " each, not '" +
                   *grid + "'";
        look.layout = TChannelLayout::Grid(size->first, size->second, order);
    } else if (layout) {
        look.layout = TChannelLayout::FromFile(*layout);
    } else if (order_text) {
        look.order = order;
    }
    return std::nullopt;
}

bool IsSceneName(const std::string& file_name) {
    std::string lower = file_name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return lower.find(".pxa") != std::string::npos;
}

namespace {

std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            throw FileError(Msg::StandardInputUnreadable, {}, 0);
        }
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace

namespace {

// The window's message of a wrong magic names no file; the command line names the one it read.
Error NotAShow(const std::string& what, bool scene) {
    return Error(scene ? Msg::NotASceneShow : Msg::NotAGridShow, {what});
}

std::string QuotedName(const std::string& file_name) {
    return Format(Msg::QuotedName, Language::English, {file_name});
}

// Reads a show into `doc` by its name's kind (or for standard input its magic): scenes whole,
// grids through `read_grid_bytes` or `read_grid_file`.
template <class ReadGridBytes, class ReadGridFile>
void LoadShowBy(TShowDocument& doc, const std::string& file_name, ReadOptions options,
                const ChannelShowLook& look, ReadGridBytes read_grid_bytes,
                ReadGridFile read_grid_file) {
    const bool from_input = IsStandardStream(file_name);
    bool scene = false;
    try {
        if (!from_input && IsSequenceFile(file_name)) {
            doc.ReadChannelFile(file_name, look);
            return;
        }
        if (from_input) {
            const std::vector<std::uint8_t> bytes = ReadStandardInput();
            // A sequence is read from its file as it plays: a pipe cannot be.
            if (ContentKindOf(bytes) == TContentKind::Channels)
                throw Error(Msg::SequenceNotFromInput);
            scene = ContentKindOf(bytes) == TContentKind::Scene;
            if (scene)
                doc.ReadSceneBytes(bytes, options);
            else
                read_grid_bytes(std::span<const std::uint8_t>(bytes));
        } else {
            scene = IsSceneName(file_name);
            if (scene)
                doc.ReadSceneFile(file_name, options);
            else
                read_grid_file();
        }
    } catch (const WrongFormatError&) {
        throw NotAShow(from_input ? English(Msg::StandardInput) : QuotedName(file_name), scene);
    }
}

}  // namespace

void LoadShow(TShowDocument& doc, const std::string& file_name, ReadOptions options,
              const ChannelShowLook& look) {
    LoadShowBy(
        doc, file_name, options, look,
        [&](std::span<const std::uint8_t> bytes) { doc.ReadGridBytes(bytes, options); },
        [&] { doc.ReadGridFile(file_name, options); });
}

TShowSummary DescribeShow(const std::string& file_name) {
    if (IsSequenceFile(file_name)) {
        // What the player and the page show: its frames over the near-square grid.
        const std::unique_ptr<TFseqSequence> sequence = TFseqSequence::Open(file_name);
        const TChannelLayout layout = TChannelLayout::NearSquare(sequence->ChannelSpace());
        return {.sequence = true,
                .frames = std::int32_t(std::min<std::uint32_t>(sequence->FrameCount(), INT32_MAX)),
                .rows = layout.Rows(),
                .cols = layout.Cols()};
    }
    const bool scene = IsSceneName(file_name);
    try {
        return ReadShowSummary(file_name, scene);
    } catch (const WrongFormatError&) {
        throw NotAShow(QuotedName(file_name), scene);
    }
}

void LoadShowFrame(TShowDocument& doc, const std::string& file_name,
                   const TShowDocument::FramePick& pick, ReadOptions options,
                   const ChannelShowLook& look) {
    LoadShowBy(
        doc, file_name, options, look,
        [&](std::span<const std::uint8_t> bytes) { doc.ReadGridFrameBytes(bytes, pick, options); },
        [&] { doc.ReadGridFrameFile(file_name, pick, options); });
}

void WriteOutput(const std::string& file_name, std::span<const std::uint8_t> bytes) {
    if (!IsStandardStream(file_name)) {
        WriteWholeFile(file_name, bytes);
        return;
    }
    std::cout.flush();
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
        throw FileError(Msg::StandardOutputUnwritable, {}, 0);
}

std::ostream& ReportStream(const std::string& out) {
    return IsStandardStream(out) ? std::cerr : std::cout;
}

bool AsksForHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

namespace {

struct CommandUsage {
    const char* name;
    const char* lines;
};

constexpr CommandUsage kUsages[] = {
    {"info", "neonplay-cli info FILE [--json] [GEOMETRY]\n"},
    {"render", "neonplay-cli render FILE --frame N --out IMAGE.png|IMAGE.bmp|- [GEOMETRY]\n"},
    {"demo", "neonplay-cli demo grid|scene --out FILE|-\n"},
    {"export",
     "neonplay-cli export FILE --out OUT.avi [--start S] [--end E] [--fps F]\n"
     "                    [--quality 8|24] [--split] [GEOMETRY]\n"
     "       neonplay-cli export FILE --out OUT.fseq [--start S] [--end E]\n"
     "                    [--fps F | --interval MS] [--order RGB | --outputs FILE.json]\n"
     "                    [--compression zstd|zlib|none] [--level L]\n"
     "                    [--media NAME | --audio FILE | --no-audio]\n"
     "       neonplay-cli export FILE --out OUT.mp4|OUT.webm|OUT.gif|DIR/%05d.png\n"
     "                    [--size 720p|1080p|1440p|2160p|WxH] [--fps F] [--crf N]\n"
     "                    [--preset P] [--no-band] [--start S] [--end E]\n"
     "                    [--audio FILE | --no-audio] [GEOMETRY]\n"},
    {"play",
     "neonplay-cli play SHOW --outputs FILE.json | --ddp HOST[:PORT] |\n"
     "                    --e131 HOST|multicast | --artnet HOST[:PORT]\n"
     "                    [--order RGB] [--brightness P] [--universe U]\n"
     "                    [--fps F | --interval MS] [--start S] [--end E] [--loop]\n"
     "                    [--no-blackout] [--audio FILE] [--audio-offset MS]\n"
     "                    [--audio-device NAME|none]\n"},
    {"listen",
     "neonplay-cli listen [--e131] [--artnet] [--ddp] [--bind ADDR] [--universe U]\n"
     "                    [--universes N | --grid COLSxROWS | --layout FILE.json]\n"
     "                    [--record OUT.fseq] [--interval MS] [--frames N | --seconds S]\n"
     "                    [--e131-port P] [--artnet-port P] [--ddp-port P]\n"},
    {"test",
     "neonplay-cli test --outputs FILE.json | --ddp HOST[:PORT] |\n"
     "                    --e131 HOST|multicast | --artnet HOST[:PORT]\n"
     "                    --pattern all|rgb|chase|count|off [--lamps N] [--level P]\n"
     "                    [--interval MS] [--seconds S] [--order RGB]\n"
     "                    [--brightness P] [--universe U]\n"
     "         all: every lamp white at --level percent (default 100); rgb: every lamp red,\n"
     "         green, blue, then white, a step each --interval (default 500 ms); chase: one\n"
     "         lamp white at a time, lamp 0 first; count: lamp 0 white, every 100th blue,\n"
     "         every other 50th green, every other 10th red, the rest dim white; off: black.\n"
     "         --lamps (default 170) for a quick output or an output without a count. Runs\n"
     "         until --seconds or Ctrl+C, then sends black.\n"},
    {"serve",
     "neonplay-cli serve [--shows DIR] [--outputs FILE.json] [--bind ADDR]\n"
     "                    [--port N] [--token T | --token-file FILE]\n"
     "                    [--allow-host NAME[,NAME...]]\n"
     "                    [--audio-offset MS] [--audio-device NAME|none]\n"
     "                    [--listen [--e131] [--artnet] [--ddp] [--bind-lamps ADDR]\n"
     "                     [--universe U] [--universes N | --grid COLSxROWS |\n"
     "                     --layout FILE.json] [--e131-port P] [--artnet-port P]\n"
     "                     [--ddp-port P]]\n"},
};

}  // namespace

std::string UsageText(const std::string& command) {
    std::string text = "usage: ";
    bool first = true;
    for (const CommandUsage& u : kUsages) {
        if (!command.empty() && command != u.name) continue;
        text += (first ? "" : "       ") + std::string(u.lines);
        first = false;
    }
    if (command.empty())
        text +=
            "       neonplay-cli --help | --version\n"
            "FILE is an FSEQ sequence when it starts with PSEQ or FSEQ, else a scene when its\n"
            "name contains .pxa, else a grid. \"-\" is standard input for FILE (its content\n"
            "decides; a sequence must be a file) and standard output for render and demo --out.\n"
            "GEOMETRY draws a sequence: --grid COLSxROWS [--order RGB] | --layout FILE.json,\n"
            "and --cell W[xH] (pixels, default 8); without them a near-square grid.\n"
            "Each command takes --help. Exit status: 0 done, 1 the file or its data failed,\n"
            "2 wrong usage, 130 interrupted.\n";
    return text;
}

int Usage(const std::string& message) {
    std::cerr << "neonplay-cli: " << message << "\n" << UsageText();
    return kExitUsage;
}

int Fail(const std::exception& error) {
    std::cerr << "neonplay-cli: " << ErrorText(error, Language::English) << "\n";
    return kExitFailed;
}

}  // namespace np::cli
