#pragma once

// Every command of neonplay-cli with its options: the parser accepts exactly these, and
// `COMMAND --help` and the man page are written from them.
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace np::cli {

struct OptionInfo {
    std::string_view name;      // "--out"
    std::string_view value;     // "FILE" for an option that takes a value; empty for a flag
    std::string_view meaning;   // one or two sentences
    std::string_view fallback;  // what holds when it is not given; empty when nothing does
};

struct CommandInfo {
    std::string_view name;
    std::string_view synopsis;  // the usage lines, each starting "neonplay-cli NAME"
    std::string_view summary;   // one line for the list of commands
    std::string_view details;   // a paragraph for --help and the man page
    std::vector<OptionInfo> options;
};

// In the order --help lists them.
const std::vector<CommandInfo>& Commands();
// nullptr for a name that is no command.
const CommandInfo* FindCommand(std::string_view name);
// The options of a command; raises std::logic_error for a name that is no command.
std::span<const OptionInfo> OptionsOf(std::string_view command);

// What is said about every command: the kinds of FILE, how a sequence is drawn, exit status.
std::string_view GeneralNotes();

// `neonplay-cli --help`: the usage lines, the commands, the general notes.
std::string OverallHelp();
// `neonplay-cli COMMAND --help`: its usage lines, what it does, each option with its default.
std::string CommandHelp(const CommandInfo& command);

// Breaks `text` into lines of at most `width` characters (longer words stay whole), each after
// `indent` spaces except the first, which the caller has already moved to that column.
std::string WrapText(std::string_view text, std::size_t width, std::size_t indent);

}  // namespace np::cli
