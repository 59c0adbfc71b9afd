// Writes the man page of neonplay-cli from its template and the table of commands and options,
// so that the page lists exactly the options the commands take. Usage: TEMPLATE OUT.
// The template holds "@SYNOPSIS@" and one "@OPTIONS command@" line for each command.
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "cli/option_table.h"

namespace {

// Backslashes and hyphens escaped.
std::string Escaped(std::string_view text) {
    // A backslash would otherwise begin a roff escape, and a bare hyphen may be set as a
    // typographic one: "--port" becomes "\-\-port".
    std::string out;
    for (char c : text) {
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    return out;
}

// Plain text as roff lines, none starting as a request.
std::string Roff(std::string_view text) {
    std::string lines;
    // Escaping comes first; done later, it would also escape the backslash of the "\&" added
    // below.
    std::istringstream in(Escaped(text));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) line = "\\&" + line;
        lines += line + "\n";
    }
    return lines;
}

std::string Synopsis() {
    // Between .nf and .fi line breaks stay as written. The closing line is escaped by hand, as it
    // does not go through Roff().
    std::string out = ".nf\n";
    for (const np::cli::CommandInfo& command : np::cli::Commands()) out += Roff(command.synopsis);
    out += "neonplay\\-cli \\-\\-help | \\-\\-version | COMMAND \\-\\-help\n.fi\n";
    return out;
}

std::string OptionList(const np::cli::CommandInfo& command) {
    std::string out = ".PP\nOptions:\n";
    for (const np::cli::OptionInfo& option : command.options) {
        out += ".TP\n";
        // .BI sets its arguments in bold and italic by turns: an option --port with value N
        // becomes .BI \-\-port " N", where the quotes keep the space before N.
        out += (option.value.empty() ? ".B " : ".BI ") + Escaped(option.name);
        if (!option.value.empty()) out += " \" " + Escaped(option.value) + "\"";
        out += "\n";
        std::string meaning(option.meaning);
        if (!option.fallback.empty()) meaning += " Default: " + std::string(option.fallback) + ".";
        out += Roff(meaning);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: neonplay-make-cli-man TEMPLATE OUT\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "neonplay-make-cli-man: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string page;
    std::set<std::string> listed;
    for (std::string line; std::getline(in, line);) {
        if (line == "@SYNOPSIS@") {
            page += Synopsis();
        } else if (line.starts_with("@OPTIONS ") && line.ends_with("@")) {
            // Nine characters come before the name and one after it: "@OPTIONS play@" has 14, so 4
            // are taken from position 9.
            const std::string name = line.substr(9, line.size() - 10);
            const np::cli::CommandInfo* command = np::cli::FindCommand(name);
            // insert() reports false for a name already there, which catches a command given two
            // sections.
            if (!command || !listed.insert(name).second) {
                std::cerr << "neonplay-make-cli-man: " << argv[1] << ": no command '" << name
                          << "' or listed twice\n";
                return 1;
            }
            page += OptionList(*command);
        } else {
            page += line + "\n";
        }
    }
    // The other direction: a command in the table that the template leaves out is an error too.
    for (const np::cli::CommandInfo& command : np::cli::Commands())
        if (!listed.count(std::string(command.name))) {
            std::cerr << "neonplay-make-cli-man: " << argv[1] << " has no section for '"
                      << command.name << "'\n";
            return 1;
        }
    // Opened after the checks, so a refused template leaves an existing page untouched.
    std::ofstream out(argv[2]);
    out << page;
    // Flushing here brings a failed open or write into the exit code.
    return out.flush() ? 0 : 1;
}
