/*
 * Shared groundwork of the command-line commands: it sorts arguments by a command's option table,
 * loads shows into a document, writes results and prints help or errors. Bad user input is handed
 * back as text or raised as an error, and Usage and Fail turn such messages into exit codes. The
 * loaders share LoadShowBy, which picks the reader by the kind of content, so they differ only in
 * their options and in how a grid show is read. Standard input and output can stand in for files,
 * which is why bytes and reports are kept on separate streams.
 */
#include "cli/cli_support.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "core/errors.h"
#include "core/file_io.h"
#include "show/file_kind.h"
#include "show/fseq_sequence.h"
#include "show/show_summary.h"

namespace np::cli {

// Parsing stops at the first error and keeps what was collected up to there, so the error must be
// looked at before the values are used. Words without a leading "--", "-h" among them, are
// positional.
OptionParser::OptionParser(const Args& args, std::span<const OptionInfo> table) : table_(table) {
    // Names must match whole: "--cell=2" is looked up as that entire text, not as "--cell" with a
    // value.
    auto find = [&](const std::string& name) -> const OptionInfo* {
        for (const OptionInfo& option : table_)
            if (option.name == name) return &option;
        return nullptr;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "-") {
            positional_.push_back(a);
            continue;
        }
        const OptionInfo* option = find(a);
        if (!option) {
            error_ = "unknown option " + a;
            return;
        }
        // An empty value text in the table marks a flag; otherwise it is the description shown
        // when the value is missing.
        if (option->value.empty()) {
            flags_set_.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            error_ = "option " + a + " needs a value (" + std::string(option->value) + ")";
            return;
        }
        // The next argument is taken whatever it looks like: "--order --grid" gives --order the
        // value "--grid". Moving i on keeps it from being parsed again.
        values_.emplace_back(a, args[++i]);
    }
}

// Guards against a command asking for an option its own table lacks or declares as the other kind.
// That is a mistake in the program, not in the user's input, hence logic_error.
const OptionInfo& OptionParser::Declared(const std::string& name, bool valued) const {
    for (const OptionInfo& option : table_)
        if (option.name == name && option.value.empty() != valued) return option;
    throw std::logic_error("option " + name + " is not in the command's table" +
                           (valued ? " as taking a value" : " as a flag"));
}

std::optional<std::string> OptionParser::Value(const std::string& name) const {
    Declared(name, true);
    // Searched from the back so that the last one given wins: "--cell 2 --cell 4" yields "4".
    for (auto it = values_.rbegin(); it != values_.rend(); ++it)
        if (it->first == name) return it->second;
    return std::nullopt;
}

// Keeps repeated options in the order they were given.
std::vector<std::string> OptionParser::Values(const std::string& name) const {
    Declared(name, true);
    std::vector<std::string> out;
    for (const auto& [option, value] : values_)
        if (option == name) out.push_back(value);
    return out;
}

bool OptionParser::Flag(const std::string& name) const {
    Declared(name, false);
    return std::find(flags_set_.begin(), flags_set_.end(), name) != flags_set_.end();
}

// An empty result means either that the option is absent or that its text is bad; only error_
// tells the two apart.
std::optional<int> OptionParser::IntValue(const std::string& name) {
    std::optional<std::string> text = Value(name);
    if (!text) return std::nullopt;
    int value = 0;
    const char* end = text->data() + text->size();
    auto [ptr, ec] = std::from_chars(text->data(), end, value);
    // The whole text must be used up, so "12x", "+5" and " 5" are refused while "-3" passes. A
    // number too large for int is reported through ec.
    if (ec != std::errc() || ptr != end || text->empty()) {
        error_ = "option " + name + " needs a whole number, not '" + *text + "'";
        return std::nullopt;
    }
    return value;
}

bool IsSequenceFile(const std::string& file_name) {
    // Standard input is ruled out first, so ContentKindOfFile is not asked about a stream's name.
    return !IsStandardStream(file_name) && ContentKindOfFile(file_name) == TContentKind::Channels;
}

// Value throws for an undeclared option, so this suits only commands whose table has all of
// kChannelLookOptions.
bool AsksForChannelLook(const OptionParser& options) {
    for (const std::string& name : kChannelLookOptions)
        if (options.Value(name)) return true;
    return false;
}

// Returns the message for the user, or nothing on success. The cell size is stored before the
// grid's text is checked, so after an error look may be partly changed and should not be used.
std::optional<std::string> ReadChannelLook(const OptionParser& options, ChannelShowLook& look) {
    const std::optional<std::string> grid = options.Value("--grid");
    const std::optional<std::string> layout = options.Value("--layout");
    const std::optional<std::string> order_text = options.Value("--order");
    if (grid && layout) return "give --grid or --layout, not both";
    if (layout && order_text)
        return "--order goes with --grid; a layout file gives the order of each matrix";
    // Used for a grid when no order is given.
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
        // With neither grid nor layout, the order is stored in look itself and the caller's layout
        // stays.
        look.order = order;
    }
    return std::nullopt;
}

// The letters may be in either case and anywhere in the name, so "Tree.PXA.bak" counts as well as
// "tree.pxa".
bool IsSceneName(const std::string& file_name) {
    std::string lower = file_name;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return char(std::tolower(ch)); });
    return lower.find(".pxa") != std::string::npos;
}

namespace {

// Reads to the end of the input, since the kind is judged and the show read from the same bytes
// and a pipe cannot be rewound.
std::vector<std::uint8_t> ReadStandardInput() {
    std::vector<std::uint8_t> bytes;
    std::uint8_t buffer[65536];
    while (true) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            // A signal that interrupts the read is not an error; the read is simply repeated.
            if (errno == EINTR) continue;
            throw FileError(Msg::StandardInputUnreadable, {}, 0);
        }
        // A pipe often delivers less than a full buffer, so only the n bytes read are added.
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
    // Declared outside the try so the handler can say which kind of show was expected.
    bool scene = false;
    try {
        // Tested before the name's kind, so channel content is read as a sequence even under a
        // scene's name.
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
            // A file that is no sequence is judged by name alone, so a grid show named "a.pxa"
            // goes to the scene reader.
            scene = IsSceneName(file_name);
            if (scene)
                doc.ReadSceneFile(file_name, options);
            else
                read_grid_file();
        }
    } catch (const WrongFormatError&) {
        // Only a wrong format is reworded, to name the input; other errors pass through unchanged.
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

// Default options are used throughout. A grid file goes through the stream reader, while standard
// input is already in memory and is read as plain bytes.
void LoadShowOnce(TShowDocument& doc, const std::string& file_name, const ChannelShowLook& look) {
    LoadShowBy(
        doc, file_name, {}, look,
        [&](std::span<const std::uint8_t> bytes) { doc.ReadGridBytes(bytes); },
        [&] { doc.ReadGridStreamFileAsDrawn(file_name); });
}

TShowSummary DescribeShow(const std::string& file_name) {
    if (IsSequenceFile(file_name)) {
        // What the player and the page show: its frames over the near-square grid.
        const std::unique_ptr<TFseqSequence> sequence = TFseqSequence::Open(file_name);
        const TChannelLayout layout = TChannelLayout::NearSquare(sequence->ChannelSpace());
        // The count is unsigned 32-bit and the summary's signed, so it is capped: 3000000000
        // becomes 2147483647 instead of turning negative.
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

// For grid shows the pick goes to the reader; scenes and sequences are loaded as in LoadShow, and
// the pick is not used.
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
    // Text already sent to std::cout must leave before the bytes, which take the C stream.
    std::cout.flush();
    // fwrite may only fill a buffer, so the flush is checked too; a full disk may not show until
    // then.
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0)
        throw FileError(Msg::StandardOutputUnwritable, {}, 0);
}

// When the result itself goes to standard output, reports move to standard error so they do not
// mix with its bytes.
std::ostream& ReportStream(const std::string& out) {
    return IsStandardStream(out) ? std::cerr : std::cout;
}

// Looks at the raw arguments, before any option table, so "--help" counts even where it stands as
// another option's value. A bare "--" ends the search.
bool AsksForHelp(const Args& args) {
    for (const std::string& a : args) {
        if (a == "--") return false;
        if (a == "--help" || a == "-h") return true;
    }
    return false;
}

// An empty or unknown command falls back to the overall help.
std::string UsageText(const std::string& command) {
    if (const CommandInfo* info = FindCommand(command)) return CommandHelp(*info);
    return OverallHelp();
}

namespace {

// One string shared by SetUsageCommand and Usage, made at first use so it does not depend on the
// order in which globals are set up.
std::string& UsageCommand() {
    static std::string command;
    return command;
}

}  // namespace

void SetUsageCommand(const std::string& command) {
    UsageCommand() = command;
}

// Returns the exit code instead of leaving, so a command can return the call's result. Until
// SetUsageCommand has been called, the hint names no command.
int Usage(const std::string& message) {
    const std::string& command = UsageCommand();
    std::cerr << "neonplay-cli: " << message << "\nTry 'neonplay-cli "
              << (command.empty() ? "" : command + " ") << "--help'.\n";
    return kExitUsage;
}

// For errors met while working, as opposed to wrong usage: no hint at the help, and a different
// exit code.
int Fail(const std::exception& error) {
    std::cerr << "neonplay-cli: " << ErrorText(error, Language::English) << "\n";
    return kExitFailed;
}

}  // namespace np::cli
