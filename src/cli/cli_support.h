#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "cli/commands.h"
#include "cli/option_table.h"
#include "show/show_document.h"
#include "show/show_summary.h"

namespace np::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// "--name value" and "--flag" lookup over a command's arguments, by the command's option table
// (option_table.cpp). Positional arguments are those not starting with "--" and not taken as
// a value. Asking for an option the table lacks is a mistake of the program: std::logic_error.
class OptionParser {
  public:
    OptionParser(const Args& args, std::span<const OptionInfo> table);
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<std::string>& positional() const { return positional_; }
    // The last value given for `name`.
    std::optional<std::string> Value(const std::string& name) const;
    // Every value given for a repeatable option, in order.
    std::vector<std::string> Values(const std::string& name) const;
    bool Flag(const std::string& name) const;
    // Parses a decimal 32-bit integer option; sets the error for a malformed value.
    std::optional<int> IntValue(const std::string& name);

  private:
    const OptionInfo& Declared(const std::string& name, bool valued) const;
    std::span<const OptionInfo> table_;
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_set_;
    std::vector<std::string> positional_;
    std::string error_;
};

// "-" names standard input where a file is read and standard output where one is written.
inline bool IsStandardStream(const std::string& name) {
    return name == "-";
}

// The options of the commands that draw FSEQ sequences: --grid COLSxROWS, --layout FILE.json,
// --cell W[xH] (and --order, which these commands take for other uses too).
inline const std::vector<std::string> kChannelLookOptions = {"--grid", "--layout", "--cell"};
// How they ask an FSEQ sequence to be drawn. Returns the usage error for a wrong value;
// raises LayoutError or FileError for a layout file that cannot be used.
std::optional<std::string> ReadChannelLook(const OptionParser& options, ChannelShowLook& look);
// True when any of --grid, --layout or --cell is given.
bool AsksForChannelLook(const OptionParser& options);
// An FSEQ sequence by its magic (PSEQ or FSEQ), whatever its name; never waits on a pipe.
bool IsSequenceFile(const std::string& file_name);

// Loads a show the way the player picks its reader: an FSEQ sequence by its content, drawn as
// `look` says; a name containing ".pxa" (in lower case) is a scene, anything else a grid.
// Standard input has no name: its magic decides.
bool IsSceneName(const std::string& file_name);
void LoadShow(TShowDocument& doc, const std::string& file_name, ReadOptions options = {},
              const ChannelShowLook& look = {});
// The same for a command that draws the frames once, in order (an export): a large grid stays
// in its file and is inflated and checked as it is drawn, the rest of it by
// TShowDocument::FinishReading (TShowDocument::ReadGridStreamFileAsDrawn).
void LoadShowOnce(TShowDocument& doc, const std::string& file_name,
                  const ChannelShowLook& look = {});
// The same for a picture or a description of the show: of a grid only the frame `pick` chooses
// is read (TShowDocument::ReadGridFrameBytes); a scene is read whole, a sequence opened.
void LoadShowFrame(TShowDocument& doc, const std::string& file_name,
                   const TShowDocument::FramePick& pick, ReadOptions options = {},
                   const ChannelShowLook& look = {});
// What a show file says of itself, read by its name's kind as LoadShow reads it.
TShowSummary DescribeShow(const std::string& file_name);
// Writes a whole output file, or standard output for "-".
void WriteOutput(const std::string& file_name, std::span<const std::uint8_t> bytes);
// Where a command's report goes: standard error when the output itself is on standard output.
std::ostream& ReportStream(const std::string& out);

// True when the arguments ask for help ("--help" or "-h" before any "--").
bool AsksForHelp(const Args& args);

// The help of every command, or of one.
std::string UsageText(const std::string& command = {});
// The command a usage error points to for help; main sets it before running one.
void SetUsageCommand(const std::string& command);
// A usage error: one line, and where to read more. Returns the exit status 2.
int Usage(const std::string& message);
// Prints an error the way every command does: its English text, and the detail where there is
// one, on standard error.
int Fail(const std::exception& error);

}  // namespace np::cli
