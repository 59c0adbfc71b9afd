#pragma once

#include <optional>
#include <string>

#include "cli/commands.h"
#include "show/show_document.h"

namespace np::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// Simple "--name value" option lookup over a command's arguments. Positional arguments are
// those not starting with "--" and not taken as a value.
class OptionParser {
  public:
    OptionParser(const Args& args, std::vector<std::string> valued, std::vector<std::string> flags);
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::vector<std::string>& positional() const { return positional_; }
    std::optional<std::string> Value(const std::string& name) const;
    bool Flag(const std::string& name) const;
    // Parses a decimal 32-bit integer option; sets the error for a malformed value.
    std::optional<int> IntValue(const std::string& name);

  private:
    std::vector<std::pair<std::string, std::string>> values_;
    std::vector<std::string> flags_set_;
    std::vector<std::string> positional_;
    std::string error_;
};

// Loads a show the way the player picks its reader: a name containing ".pxa" (in lower case)
// is a scene, anything else a grid.
bool IsSceneName(const std::string& file_name);
void LoadShow(TShowDocument& doc, const std::string& file_name, ReadOptions options = {});

int Usage(const std::string& message);
// Prints an error the way every command does: the system's text, and the detail where there is
// one, on standard error.
int Fail(const std::exception& error);

// The window's Chinese texts in English for the command line, the window's own text kept in
// brackets so that it can be looked up: "the start frame is before frame 1 (开始帧太小)".
// Texts without an English form are returned as they are.
std::string InEnglish(const std::string& text);
// A failed AVI export in English: "AVI export failed: " and the error with its cause.
std::string AviExportErrorInEnglish(const std::exception& error);

}  // namespace np::cli
