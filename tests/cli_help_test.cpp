// The command line's help and usage errors, against the table of commands and options they are
// made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_table.h"
#include "core/file_io.h"
#include "show/grid_file.h"
#include "support/cli_run.h"
#include "support/show_fixtures.h"

namespace np {
namespace {

// Runs of blanks and line breaks as one space: wrapped help reads as the table's sentences.
std::string Flattened(const std::string& text) {
    // A blank at the very start is dropped, but one at the end is kept as a single space: " a \n
    // b\n" becomes "a b ". Tabs are left as they are.
    std::string out;
    for (char c : text) {
        const bool blank = c == ' ' || c == '\n';
        if (blank && (out.empty() || out.back() == ' ')) continue;
        out += blank ? ' ' : c;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text) {
    // The line breaks are taken off, and a break at the end of the text adds no empty line:
    // "a\nb\n" gives two lines and an empty text gives none. Blank lines in between are kept, so
    // they count.
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CliHelp, EachCommandsHelpGivesEveryOptionWithItsMeaningAndDefault) {
    // The commands come from the table itself, so one that is added there is tested without a
    // change here.
    for (const cli::CommandInfo& command : cli::Commands()) {
        SCOPED_TRACE(std::string(command.name));
        const test::CliRun run = test::RunCli({std::string(command.name), "--help"});
        ASSERT_EQ(run.status, 0) << run.out;
        // Searching backwards from position 0 can match only at the very start, so this tests a
        // prefix.
        EXPECT_EQ(run.out.rfind("usage: neonplay-cli " + std::string(command.name), 0), 0u);
        const std::string flat = Flattened(run.out);
        for (const cli::OptionInfo& option : command.options) {
            // Builds the text as the help should read once flattened, for example "--frame N",
            // then the meaning, then "Default: 5." if there is a default. The value and the
            // default are left out when the table has none.
            std::string entry = std::string(option.name);
            if (!option.value.empty()) entry += " " + std::string(option.value);
            entry += " " + std::string(option.meaning);
            if (!option.fallback.empty())
                entry += " Default: " + std::string(option.fallback) + ".";
            // The space in front makes the name start a word, so it cannot be matched inside a
            // longer one.
            EXPECT_NE(flat.find(" " + entry), std::string::npos) << entry << "\n" << run.out;
        }
        // The option lines fit a terminal of 80 columns.
        const std::vector<std::string> lines = Lines(run.out);
        auto options = std::find(lines.begin(), lines.end(), "Options:");
        // Without this stop, a missing heading would leave the loop below with nothing to check,
        // and it would pass.
        ASSERT_NE(options, lines.end());
        // The limit is 79 so that the last column stays free. It covers everything from the
        // heading to the end of the output, but not the usage lines above it.
        for (auto it = options; it != lines.end(); ++it) EXPECT_LE(it->size(), 79u) << *it;
    }
}

TEST(CliHelp, TheOverallHelpListsEveryCommand) {
    const test::CliRun run = test::RunCli({"--help"});
    ASSERT_EQ(run.status, 0);
    const std::string flat = Flattened(run.out);
    for (const cli::CommandInfo& command : cli::Commands()) {
        // The name and the summary must stand next to each other in the list, while the search
        // below wants the name after the program's own, as in a usage line.
        EXPECT_NE(flat.find(" " + std::string(command.name) + " " + std::string(command.summary)),
                  std::string::npos)
            << command.name;
        EXPECT_NE(run.out.find("neonplay-cli " + std::string(command.name)), std::string::npos);
    }
    EXPECT_NE(flat.find("2 wrong usage"), std::string::npos);
}

TEST(CliHelp, TheTableNamesEachOptionOnceACommand) {
    for (const cli::CommandInfo& command : cli::Commands()) {
        // The list starts empty for each command, so two commands may share an option name.
        std::vector<std::string_view> names;
        for (const cli::OptionInfo& option : command.options) {
            EXPECT_TRUE(option.name.starts_with("--")) << option.name;
            EXPECT_FALSE(option.meaning.empty()) << command.name << " " << option.name;
            // Counted before the name is added, so an option is compared with those ahead of it
            // and not with itself.
            EXPECT_EQ(std::count(names.begin(), names.end(), option.name), 0)
                << command.name << " " << option.name;
            names.push_back(option.name);
        }
    }
}

// Roff's spelling of a hyphen.
std::string ManText(std::string_view text) {
    // Each hyphen gets a backslash, so "--frame" becomes "\-\-frame". The tests pass values,
    // meanings and defaults through here too, since hyphens occur in those as well.
    std::string out;
    for (char c : text) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The page is written from the table at build time: each command's section names each of its
// options, with the value, the meaning and the default.
TEST(CliHelp, TheManPageHasASectionForEachCommandWithEveryOption) {
    // The page is read from the build directory, so it has to have been built before this test
    // runs.
    const std::vector<std::uint8_t> bytes =
        ReadWholeFile(NEONPLAY_BUILD_DIR "/data/man/neonplay-cli.1");
    const std::string page(bytes.begin(), bytes.end());
    for (const cli::CommandInfo& command : cli::Commands()) {
        SCOPED_TRACE(std::string(command.name));
        // The line breaks on both sides make the heading match as a whole line, so a name that
        // begins another name does not find the wrong section.
        const std::size_t start = page.find("\n.SS " + std::string(command.name) + "\n");
        ASSERT_NE(start, std::string::npos);
        // The section ends at the next heading of either kind, whichever comes first. The search
        // for the same kind starts one character on, or it would find this heading again. A search
        // without a match gives npos, the largest value, so the minimum takes the other; if both
        // fail, substr runs to the end of the page.
        const std::size_t end =
            std::min(page.find("\n.SS ", start + 1), page.find("\n.SH ", start));
        const std::string section = Flattened(page.substr(start, end - start));
        for (const cli::OptionInfo& option : command.options) {
            std::string entry = ManText(option.name);
            // The value stands in the page as a quoted argument with a space inside the quotes, so
            // --frame with value N is looked for as \-\-frame " N".
            if (!option.value.empty()) entry += " \" " + ManText(option.value) + "\"";
            entry += " " + ManText(option.meaning);
            if (!option.fallback.empty()) entry += " Default: " + ManText(option.fallback) + ".";
            EXPECT_NE(section.find(entry), std::string::npos) << entry;
        }
    }
}

// Bash completion offers each command exactly the options of its table.
TEST(CliHelp, TheCompletionOffersEachCommandsOptions) {
    const std::vector<std::uint8_t> bytes =
        ReadWholeFile(NEONPLAY_SOURCE_DIR "/data/completion/neonplay-cli");
    const std::string script(bytes.begin(), bytes.end());
    for (const cli::CommandInfo& command : cli::Commands()) {
        // The options are taken from the script's text, which is not run: they are the words
        // between the quote that ends this pattern and the next quote. The script must keep
        // exactly this spelling for a command to be found.
        const std::string head = " " + std::string(command.name) + ") options=\"";
        const std::size_t at = script.find(head);
        ASSERT_NE(at, std::string::npos) << command.name;
        const std::size_t from = at + head.size();
        std::istringstream words(script.substr(from, script.find('"', from) - from));
        std::vector<std::string> offered, table;
        for (std::string word; words >> word;) offered.push_back(word);
        for (const cli::OptionInfo& option : command.options) table.emplace_back(option.name);
        // Both lists are sorted because their order does not matter. The comparison then fails for
        // an option that is absent, one too many or offered twice.
        std::sort(offered.begin(), offered.end());
        std::sort(table.begin(), table.end());
        EXPECT_EQ(offered, table) << command.name;
    }
}

// Wrong usage is one line that says what is wrong, then where the command's help is; the
// status is 2 for every wrong value of an option too.
TEST(CliHelp, UsageErrorsAreOneLineAndPointToTheHelp) {
    const std::string show = test::TempPath("usage.pxg");
    // The show is a real file that can be read, so the cases that name it fail on their options
    // and not on a missing show.
    WriteWholeFile(show, WriteGridFile(test::NumberedGridShow(4, 2, 2, 3, 3)));
    const std::string mp4 = test::TempPath("usage.mp4");
    const std::string fseq = test::TempPath("usage.fseq");
    // The arguments are those after the program's name, so the empty list is the program run
    // alone. The message is given only in part, and the help column names the command whose help
    // the second line must point to.
    const struct {
        std::vector<std::string> args;
        const char* says;
        const char* help;  // the command in the Try line; "" for the overall help
    } cases[] = {
        {{}, "no command given", ""},
        {{"frobnicate"}, "unknown command 'frobnicate'", ""},
        {{"info"}, "info needs one FILE", "info"},
        {{"info", show, "--frobnicate"}, "unknown option --frobnicate", "info"},
        {{"info", show, "--grid", "4x4"}, "are for FSEQ sequences", "info"},
        {{"render", show, "--frame", "x1", "--out", "f.png"}, "needs a whole number", "render"},
        {{"render", show, "--frame"}, "option --frame needs a value (N)", "render"},
        {{"render", show, "--frame", "1", "--out", "f.gif"}, ".png or .bmp", "render"},
        {{"demo", "circus", "--out", "-"}, "unknown demo 'circus'", "demo"},
        {{"export", show, "--out", mp4, "--size", "123"}, "not '123'", "export"},
        {{"export", show, "--out", mp4, "--crf", "99"}, "CRF must be 0 to 51", "export"},
        {{"export", show, "--out", mp4, "--preset", "warp"}, "Unknown preset 'warp'", "export"},
        {{"export", show, "--out", mp4, "--fps", "61"}, "not 61", "export"},
        {{"export", show, "--out", "x.avi", "--quality", "16"}, "--quality is 8 or 24", "export"},
        {{"export", show, "--out", fseq, "--compression", "lz4"}, "not 'lz4'", "export"},
        {{"export", show, "--out", fseq, "--level", "30"}, "--level for zstd", "export"},
        {{"export", show, "--out", "x.mov"}, "--out must end in", "export"},
        {{"play", show, "--ddp", "127.0.0.1", "--brightness", "101"}, "0 to 100", "play"},
        {{"play", show}, "play needs an output", "play"},
        {{"listen", "--ddp-port", "70000"}, "a port is 1 to 65535", "listen"},
        {{"listen", "--interval", "0"}, "--interval is 1 to 255", "listen"},
        {{"serve", "--port", "70000"}, "--port must be 0 to 65535", "serve"},
        {{"serve", "--bind", "lamp.example"}, "needs an IP address", "serve"},
        {{"serve", "--universe", "3"}, "--universe goes with --listen", "serve"},
    };
    for (const auto& c : cases) {
        // The whole command line goes into the trace, because many cases share the same command
        // and could not be told apart by its name.
        std::string line;
        for (const std::string& a : c.args) line += " " + a;
        SCOPED_TRACE(line);
        const test::CliRun run = test::RunCli(c.args);
        EXPECT_EQ(run.status, 2) << run.out;
        const std::vector<std::string> lines = Lines(run.out);
        // The two lines are indexed below, so the test must stop here if there are fewer. More
        // than two is an error too: wrong usage must not print the full help.
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0].rfind("neonplay-cli: ", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
        // An empty help column adds nothing, giving "Try 'neonplay-cli --help'."; "info" gives
        // "Try 'neonplay-cli info --help'.".
        const std::string help = *c.help ? std::string(c.help) + " " : "";
        EXPECT_EQ(lines[1], "Try 'neonplay-cli " + help + "--help'.");
    }
}

}  // namespace
}  // namespace np
