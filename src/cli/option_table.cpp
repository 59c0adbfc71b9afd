/*
 * Describes the commands and their options as data and prints the help pages from it. Small
 * functions return groups of option rows, Join() strings them together per command, and
 * MakeCommands() adds the synopsis and texts. Commands() builds that table once, and FindCommand()
 * and OptionsOf() hand out pointers and spans into it. OverallHelp() and CommandHelp() turn it
 * into text through UsageLines() and WrapText(), which leave the order of commands and rows as the
 * table has it.
 */
#include "cli/option_table.h"

#include <stdexcept>

namespace np::cli {

namespace {

using Options = std::vector<OptionInfo>;

// Copies the parts one after another without sorting them or dropping duplicates. The order of the
// parts is therefore the order of the rows in the help, and two parts that both hold an option
// would list it twice.
Options Join(std::initializer_list<Options> parts) {
    Options all;
    for (const Options& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// How an FSEQ sequence is drawn as a picture (info, render, export).
Options GeometryOptions() {
    // A row holds the option's name, its value's form, its meaning and its default. CommandHelp()
    // leaves out an empty value form, which is how switches such as --json are written, and an
    // empty default, as with --layout here.
    return {
        {"--grid", "COLSxROWS",
         "Draws a sequence as a grid of cells of three channels each, row by row from channel 0.",
         "a near-square grid"},
        {"--layout", "FILE.json", "Draws a sequence through the matrices of a layout file.", ""},
        {"--cell", "W[xH]", "The drawn size of a cell of a sequence, in pixels.", "8"},
    };
}

// --order for the commands that only read a sequence.
Options SequenceOrderOption() {
    // Kept apart from GeometryOptions() because export joins the geometry rows with an --order row
    // of its own, which also covers the order written. With this row inside the geometry, export's
    // help would show --order twice.
    return {{"--order", "ORDER",
             "The colour order of a sequence's cells with --grid: RGB, RBG, GRB, GBR, BRG or BGR.",
             "RGB"}};
}

// What `listen` and `serve --listen` receive; `bind` names the option of the address.
Options ReceiveOptions(std::string_view bind) {
    // These rows only describe the options. ReadListenOptions() looks the same names up as
    // literals and checks the ranges itself, so a renamed option or a changed limit has to be
    // edited there as well as here. Both callers pass a string literal as `bind`, so its text
    // outlives the table built from it.
    return {
        {"--e131", "", "Receives E1.31 (sACN), unicast and multicast.",
         "all three protocols when none is named"},
        {"--artnet", "", "Receives Art-Net ArtDmx.", "all three protocols when none is named"},
        {"--ddp", "", "Receives DDP.", "all three protocols when none is named"},
        {bind, "ADDR", "The local address the lamp data is received on.", "every address"},
        {"--universe", "U",
         "The first universe kept (1 to 63999); with --artnet alone an Art-Net port-address "
         "(0 to 32767).",
         "1 (Art-Net alone: 0)"},
        {"--universes", "N", "How many universes of 510 channels are kept.", "1"},
        {"--grid", "COLSxROWS", "Keeps the channels of a grid of cells of three channels each.",
         ""},
        {"--layout", "FILE.json", "Keeps the channels a layout file's matrices read.", ""},
        {"--e131-port", "P", "The UDP port for E1.31.", "5568"},
        {"--artnet-port", "P", "The UDP port for Art-Net.", "6454"},
        {"--ddp-port", "P", "The UDP port for DDP.", "4048"},
    };
}

// --- info ---
Options InfoOptions() {
    // The command's own row goes first and the shared groups after it, so the help opens with what
    // is particular to `info`.
    return Join({
        {
            {"--json", "", "Prints one JSON object instead of lines of text.", ""},
        },
        GeometryOptions(),
        SequenceOrderOption(),
    });
}

// --- render ---
Options RenderOptions() {
    // Neither --frame nor --out names a default, and the synopsis in MakeCommands() shows both
    // without brackets, its mark for options that may be left out.
    return Join({
        {
            {"--frame", "N", "The frame drawn, counted from 1.", ""},
            {"--out", "IMAGE",
             "The image written: a name ending in .png or .bmp, or - for PNG on standard output.",
             ""},
        },
        GeometryOptions(),
        SequenceOrderOption(),
    });
}

// --- demo ---
Options DemoOptions() {
    return {
        {"--out", "FILE", "The show file written, or - for standard output.", ""},
    };
}

// --- export ---
Options ExportOptionTable() {
    // One table serves every output kind, so a meaning starts with the kinds it applies to, such
    // as "AVI:" or "FSEQ:", where it does not hold for all. SequenceOrderOption() is not joined
    // here, since the --order row below covers both the order written and the order of a sequence
    // read in.
    return Join({
        {
            {"--out", "OUT",
             "The file written; its name picks the kind: .avi, .fseq, .mp4, .webm, .gif, or a "
             "numbered pattern such as frames/%05d.png for PNG frames.",
             ""},
            {"--start", "S", "The first frame written, counted from 1.", "1"},
            {"--end", "E", "The last frame written (a single frame when it equals --start).",
             "the show's last frame"},
            {"--fps", "F",
             "Frames per second: 1 to 50 for AVI, 1 to 60 for video; for FSEQ the step it "
             "gives (4 to 1000).",
             "20 (FSEQ: a step of 50 ms)"},
            {"--quality", "8|24", "AVI: 8-bit colours or 24-bit true colour.", "8"},
            {"--split", "", "AVI: writes one file per part where a file would grow too large.", ""},
            {"--size", "SIZE",
             "Video: the picture size, 720p, 1080p, 1440p, 2160p or WxH (even for MP4 and WebM).",
             "the show's frame with its band"},
            {"--crf", "N", "MP4 and WebM: the quality, 0 (best) to 51 (MP4) or 63 (WebM).", "18"},
            {"--preset", "P", "MP4 and WebM: the encoder's speed, ultrafast to veryslow (placebo).",
             "medium"},
            {"--no-band", "", "Video: leaves out the band under the picture.", ""},
            {"--interval", "MS", "FSEQ: the step between frames, 1 to 255 ms.", "50"},
            {"--order", "ORDER",
             "FSEQ: the colour order the cells are written in (RGB, RBG, GRB, GBR, BRG, BGR); "
             "of a sequence read in, its cells' order with --grid.",
             "RGB"},
            {"--outputs", "FILE.json",
             "FSEQ: writes the channels as the outputs file places the cells.", ""},
            {"--compression", "zstd|zlib|none", "FSEQ: how the frames are compressed.", "zstd"},
            {"--level", "L", "FSEQ: the compression level, 1 to 19 (zstd) or 1 to 9 (zlib).",
             "the codec's own (zstd 3, zlib 6)"},
            {"--media", "NAME", "FSEQ: the music file the sequence names.", "the show's own music"},
            {"--audio", "FILE", "MP4, WebM and FSEQ: the music that goes with the show.",
             "a file beside the show with its name"},
            {"--no-audio", "", "Writes no sound and names no music.", ""},
        },
        GeometryOptions(),
    });
}

// Where play and test send: an outputs file or one quick output.
Options LampOutputOptions() {
    // Joined first into both play and test, so a change here shows in the help of both. The
    // synopses in MakeCommands() are written by hand and do not follow it.
    return {
        {"--outputs", "FILE.json", "Sends to the outputs an outputs file lists.", ""},
        {"--ddp", "HOST[:PORT]", "Sends DDP to one controller.", ""},
        {"--e131", "HOST|multicast", "Sends E1.31 to one controller or to the multicast groups.",
         ""},
        {"--artnet", "HOST[:PORT]", "Sends Art-Net to one controller.", ""},
        {"--order", "ORDER", "The colour order of a quick output: RGB, RBG, GRB, GBR, BRG or BGR.",
         "RGB"},
        {"--brightness", "P", "The brightness of a quick output, 0 to 100 %.", "100"},
        {"--universe", "U", "The first universe of a quick E1.31 or Art-Net output.", "1"},
    };
}

// --- play ---
Options PlayOptions() {
    // --interval and --fps set the same thing in two ways, and their ranges mirror each other:
    // 1000 / 50 is 20 ms and 1000 / 1 is 1000 ms. Changing one range means changing the other.
    return Join(
        {LampOutputOptions(),
         {
             {"--fps", "F", "Frames per second, 1 to 50.", "the show's step (20 for a show)"},
             {"--interval", "MS", "The time between frames, 20 to 1000 ms.",
              "the show's step (50 for a show)"},
             {"--start", "S", "The first frame played, counted from 1.", "1"},
             {"--end", "E", "The last frame played.", "the show's last frame"},
             {"--loop", "", "Plays the frames again and again until interrupted.", ""},
             {"--no-blackout", "", "Leaves the lamps lit at the end instead of sending black.", ""},
             {"--audio", "FILE", "The music played with the show.",
              "a file beside the show with its name and .mp3, .m4a, .ogg, .opus, .flac or .wav"},
             {"--audio-offset", "MS",
              "Sends the lamps this much later than the sound, -1000 to 1000.", "0"},
             {"--audio-device", "NAME|none",
              "The sound server's sink to play on (a missing one is an error); none plays no "
              "sound.",
              "the server's default sink"},
         }});
}

// --- test ---
Options TestOptions() {
    // The default of --lamps, 170, is one universe of 510 channels at three channels a lamp.
    // --level comes on top of the --brightness row that LampOutputOptions() brings, so the two
    // need distinct meanings in the help.
    return Join({
        LampOutputOptions(),
        {
            {"--pattern", "all|rgb|chase|count|off",
             "What is lit: all, every lamp white; rgb, every lamp red, green, blue, then white, "
             "a step each interval; chase, one lamp white at a time along the channel order, "
             "lamp 0 first; count, lamp 0 white, every 100th blue, every other 50th green, "
             "every other 10th red and the rest dim white, so a string's lamps can be counted "
             "from where it starts; off, black.",
             ""},
            {"--lamps", "N",
             "The lamps of a quick output, or the frame an output without a count runs to.", "170"},
            {"--level", "P", "How bright the lit lamps are, 0 to 100 % of each channel.", "100"},
            {"--interval", "MS", "The time a step of rgb or chase lasts, 20 to 10000 ms.", "500"},
            {"--seconds", "S", "Ends after S seconds (a decimal number).", "until interrupted"},
        },
    });
}

// --- listen ---
Options ListenOptions() {
    // Here the receiving address is plain --bind, as this command has no other address to listen
    // on. The --interval row is the recording step and has its own default, 25 ms, where export's
    // row of that name says 50.
    return Join({
        ReceiveOptions("--bind"),
        {
            {"--record", "OUT.fseq", "Records what is received as an FSEQ sequence.", ""},
            {"--interval", "MS", "The step between recorded frames, 1 to 255 ms.", "25"},
            {"--frames", "N", "Stops after N frames.", "until interrupted"},
            {"--seconds", "S", "Stops after S seconds.", "until interrupted"},
        },
    });
}

// --- serve ---
Options ServeOptions() {
    // The command has two addresses: --bind is the web server's, so the shared receiving rows are
    // given --bind-lamps instead. Passing --bind there too would put two rows of one name in the
    // table. The receiving rows sit right after --listen, the switch they belong to.
    return Join({
        {
            {"--config", "FILE.json",
             "Takes every option from a JSON object (keys: option names without --; lists for "
             "repeated options, true or false for switches); the command line's options win.",
             ""},
            {"--shows", "DIR",
             "The folder of the shows the page offers, with its playlists (DIR/playlists/) and "
             "schedule (DIR/schedule.json).",
             "no shows"},
            {"--playlist", "NAME", "Starts the playlist DIR/playlists/NAME.json at once.",
             "the schedule decides"},
            {"--state", "FILE",
             "Where the box keeps what it plays and the outputs switch, to go on after a restart.",
             "DIR/.neonplay-state.json"},
            {"--outputs", "FILE.json", "The outputs the shows are played to.", "no lamps"},
            {"--bind", "ADDR", "The address the web server listens on.", "127.0.0.1"},
            {"--port", "N", "The web server's TCP port, 0 for any free one.", "8080"},
            {"--token", "T",
             "The token the page must give (seen by every user in the process list).",
             "NEONPLAY_TOKEN, else a new one off loopback"},
            {"--token-file", "FILE", "Reads the token from the first line of FILE.", ""},
            {"--allow-host", "NAME[,NAME...]",
             "More names the requests' Host header may give; may be repeated.",
             "the machine's addresses and names, and localhost"},
            {"--qr", "",
             "Draws a QR code of the first address, and puts a token of a file or "
             "NEONPLAY_TOKEN in the addresses, though the output is no terminal.",
             "only on a terminal"},
            {"--audio-offset", "MS",
             "Sends the lamps this much later than the sound, -1000 to 1000.", "0"},
            {"--audio-device", "NAME|none", "The sound server's sink; none plays no sound.",
             "the server's default sink"},
            {"--listen", "", "Receives lamp data as listen does and shows it on the page.", ""},
        },
        ReceiveOptions("--bind-lamps"),
        {
            {"--sync", "master|remote",
             "Takes part in a MultiSync fleet: a master sends what it plays, a remote plays "
             "the show of --shows its master names, in step with it.",
             "neither"},
            {"--sync-to", "ADDR[:PORT][,...]",
             "A master's remotes, by IPv4 address; broadcast for 255.255.255.255.",
             "the group 239.70.80.80"},
            {"--sync-port", "P", "The UDP port of the control packets.", "32320"},
            {"--sync-from", "ADDR", "A remote follows only the master at this address.",
             "any master"},
            {"--sync-lost", "hold|black",
             "What a remote does 5 s after its master falls silent: holds the frame reached, or "
             "stops with the lamps black.",
             "hold"},
        },
    });
}

// Each entry gives the name, the synopsis, the one-line summary for OverallHelp(), the details for
// CommandHelp() and the option rows. In a synopsis a line starting with a space continues the form
// above it, and any other line starts a new form. Continuations carry twenty spaces, the width of
// "usage: neonplay-cli ", so they line up under the command's name. main() starts commands from
// its own kCommands table, so a command added here needs a row there to run.
std::vector<CommandInfo> MakeCommands() {
    return {
        {"info", "neonplay-cli info FILE [--json] [GEOMETRY]", "describes a show or a sequence",
         "Prints the kind, frame count, grid, cell and frame size and the body checksum; of a "
         "sequence its header, blocks, ranges and variable headers, and the grid it is drawn as.",
         InfoOptions()},
        {"render", "neonplay-cli render FILE --frame N --out IMAGE.png|IMAGE.bmp|- [GEOMETRY]",
         "draws one frame as an image", "Draws frame N of the show as a PNG or BMP image.",
         RenderOptions()},
        {"demo", "neonplay-cli demo grid|scene --out FILE|-", "writes a demo show",
         "Writes the demo grid show or the demo scene.", DemoOptions()},
        {"export",
         "neonplay-cli export FILE --out OUT.avi [--start S] [--end E] [--fps F]\n"
         "                    [--quality 8|24] [--split] [GEOMETRY]\n"
         "neonplay-cli export FILE --out OUT.fseq [--start S] [--end E]\n"
         "                    [--fps F | --interval MS] [--order RGB | --outputs FILE.json]\n"
         "                    [--compression zstd|zlib|none] [--level L]\n"
         "                    [--media NAME | --audio FILE | --no-audio]\n"
         "neonplay-cli export FILE --out OUT.mp4|OUT.webm|OUT.gif|DIR/%05d.png\n"
         "                    [--size 720p|1080p|1440p|2160p|WxH] [--fps F] [--crf N]\n"
         "                    [--preset P] [--no-band] [--start S] [--end E]\n"
         "                    [--audio FILE | --no-audio] [GEOMETRY]",
         "writes frames as AVI, FSEQ, MP4, WebM, GIF or PNG files",
         "Writes frames S to E (both included) as the output name asks. MP4 and WebM carry the "
         "show's music; an FSEQ sequence names it. Each kind takes only its own options. On a "
         "terminal a progress line shows the frames, the speed and the time left.",
         ExportOptionTable()},
        {"play",
         "neonplay-cli play SHOW --outputs FILE.json | --ddp HOST[:PORT] |\n"
         "                    --e131 HOST|multicast | --artnet HOST[:PORT]\n"
         "                    [--order RGB] [--brightness P] [--universe U]\n"
         "                    [--fps F | --interval MS] [--start S] [--end E] [--loop]\n"
         "                    [--no-blackout] [--audio FILE] [--audio-offset MS]\n"
         "                    [--audio-device NAME|none]",
         "sends a show to lamp controllers",
         "Sends the show's cells over DDP, E1.31 or Art-Net at a steady rate. With music the "
         "frames follow the sound being heard; without a sound server, or with music that "
         "cannot be read, one line says so and the show plays on its timer.",
         PlayOptions()},
        {"listen",
         "neonplay-cli listen [--e131] [--artnet] [--ddp] [--bind ADDR] [--universe U]\n"
         "                    [--universes N | --grid COLSxROWS | --layout FILE.json]\n"
         "                    [--record OUT.fseq] [--interval MS] [--frames N | --seconds S]\n"
         "                    [--e131-port P] [--artnet-port P] [--ddp-port P]",
         "receives lamp data and records it",
         "Receives E1.31, Art-Net and DDP lamp data, counts packets, frames, sources and "
         "universes, and records the channels kept as an FSEQ sequence. Per E1.31 universe the "
         "source of the highest priority wins. Ctrl+C ends it and keeps the recording.",
         ListenOptions()},
        {"test",
         "neonplay-cli test --outputs FILE.json | --ddp HOST[:PORT] |\n"
         "                    --e131 HOST|multicast | --artnet HOST[:PORT]\n"
         "                    --pattern all|rgb|chase|count|off [--lamps N] [--level P]\n"
         "                    [--interval MS] [--seconds S] [--order RGB]\n"
         "                    [--brightness P] [--universe U]",
         "lights test patterns to check the wiring",
         "Lights a pattern on the lamps, for whoever wires them, before any show. An outputs "
         "file gives each output's lamps by its first cell and cell count, through its order, "
         "brightness and gamma; a chase runs across the outputs in cell order. The end, or "
         "Ctrl+C, sends black.",
         TestOptions()},
        {"serve",
         "neonplay-cli serve [--config FILE.json] [--shows DIR] [--outputs FILE.json]\n"
         "                    [--playlist NAME] [--state FILE] [--bind ADDR]\n"
         "                    [--port N] [--token T | --token-file FILE]\n"
         "                    [--allow-host NAME[,NAME...]] [--qr]\n"
         "                    [--audio-offset MS] [--audio-device NAME|none]\n"
         "                    [--listen [--e131] [--artnet] [--ddp] [--bind-lamps ADDR]\n"
         "                     [--universe U] [--universes N | --grid COLSxROWS |\n"
         "                     --layout FILE.json] [--e131-port P] [--artnet-port P]\n"
         "                     [--ddp-port P]]\n"
         "                    [--sync master [--sync-to ADDR[:PORT][,...]] [--sync-port P] |\n"
         "                     --sync remote [--sync-from ADDR] [--sync-port P]\n"
         "                     [--sync-lost hold|black]]",
         "plays shows to the lamps behind a web page",
         "Plays the shows of a folder to the lamps, controlled from a web page. Requests must "
         "name the server in their Host header. Any address but loopback needs a token; "
         "without one a token is made and printed. It prints the addresses another machine "
         "can open, one a line, with the token in them.",
         ServeOptions()},
    };
}

}  // namespace

// Built on the first call and kept until the program ends. The vector is const and never changes
// afterwards, so pointers and spans into it stay valid between calls, and C++ makes the first
// construction happen once even if threads race for it.
const std::vector<CommandInfo>& Commands() {
    static const std::vector<CommandInfo> commands = MakeCommands();
    return commands;
}

// Compares whole names with case, so neither "Play" nor "pl" finds play. The result points into
// the table of Commands(), and the caller must not delete it. An unknown name gives null, which
// suits names typed by a user.
const CommandInfo* FindCommand(std::string_view name) {
    for (const CommandInfo& command : Commands())
        if (command.name == name) return &command;
    return nullptr;
}

// Unlike FindCommand() this throws for an unknown name, as a logic_error: callers are expected to
// pass a name that is in the table. The span refers to the table's own rows and copies nothing.
std::span<const OptionInfo> OptionsOf(std::string_view command) {
    const CommandInfo* found = FindCommand(command);
    if (!found) throw std::logic_error("no command " + std::string(command));
    return found->options;
}

// Each \n ends a paragraph and survives WrapText(); the other line breaks are only those of the
// source, where adjacent literals join. A literal therefore has to end with a space wherever a
// sentence runs on into the next one.
std::string_view GeneralNotes() {
    return "FILE is an FSEQ sequence when it starts with PSEQ or FSEQ, else a scene when its "
           "name contains .pxa, else a grid. \"-\" is standard input for FILE (its content "
           "decides; a sequence must be a file) and standard output for render and demo --out.\n"
           "GEOMETRY draws a sequence: --grid COLSxROWS [--order RGB] | --layout FILE.json, and "
           "--cell W[xH]; without them a near-square grid.\n"
           "Exit status: 0 done, 1 the file or its data failed, 2 wrong usage, 128 + the signal "
           "when interrupted (130 for Ctrl+C).";
}

// Fills lines greedily, word by word. The first line gets no indent, because the caller has
// already written up to column `indent`; later lines get that many spaces. Runs of spaces shrink
// to one, \n forces a break, and no newline is added at the end. Widths are counted in bytes,
// which equals columns for ASCII text.
std::string WrapText(std::string_view text, std::size_t width, std::size_t indent) {
    std::string out;
    std::size_t column = indent;
    bool line_empty = true;
    std::size_t i = 0;
    while (i < text.size()) {
        // Handled before the words so that a paragraph break resets the column. Otherwise the next
        // line would be measured as if it continued the last one and would wrap too early.
        if (text[i] == '\n') {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_empty = true;
            ++i;
            continue;
        }
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n') ++end;
        const std::string_view word = text.substr(i, end - i);
        // The 1 is the space that would go before the word. With a width of 79 and the column at
        // 70, a word of 8 ends at 79 and stays, while one of 9 would reach 80 and moves down. A
        // word too long for any line is kept whole, and the line_empty test avoids putting a blank
        // line before it.
        if (!line_empty && column + 1 + word.size() > width) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
            line_empty = true;
        }
        // The space is written only once the next word is known to fit, so a wrapped line never
        // ends in a space.
        if (!line_empty) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        line_empty = false;
        i = end;
    }
    return out;
}

namespace {

constexpr std::size_t kWidth = 79;
// The column where the meanings start. The --help line at the end of CommandHelp() is a literal
// padded by hand to this column, so it has to be changed together with this number.
constexpr std::size_t kMeaningColumn = 28;

// The synopsis after "usage: ": each form on a line of its own, the later ones indented to
// match; continuation lines come indented already.
std::string UsageLines(std::string_view synopsis, bool first) {
    std::string out;
    std::size_t start = 0;
    // With <= a text ending in \n, or an empty one, still yields its last, empty line. The loop
    // ends because the last round sets start to size + 1, one past what the test allows.
    while (start <= synopsis.size()) {
        std::size_t end = synopsis.find('\n', start);
        if (end == std::string_view::npos) end = synopsis.size();
        const std::string_view line = synopsis.substr(start, end - start);
        const bool continued = line.starts_with(" ");
        // The seven spaces are as wide as "usage: ". Export's synopsis shows all three cases: its
        // first form gets the word, its other two forms get the spaces, and the continuation lines
        // get nothing, since they bring their own indent.
        out += (continued ? "" : first ? "usage: " : "       ") + std::string(line) + "\n";
        if (!continued) first = false;
        start = end + 1;
    }
    return out;
}

}  // namespace

std::string OverallHelp() {
    std::string text;
    // Passed on to UsageLines() so that "usage: " appears once for the whole list. Every later
    // command starts with the seven spaces, as does the general line added after the loop.
    bool first = true;
    for (const CommandInfo& command : Commands()) {
        text += UsageLines(command.synopsis, first);
        first = false;
    }
    text += "       neonplay-cli --help | --version | COMMAND --help\n\nCommands:\n";
    for (const CommandInfo& command : Commands()) {
        std::string line = "  " + std::string(command.name);
        // Pads the name to a column of ten. The longest names now, such as export, take 2 + 6 = 8
        // and leave two spaces. A name of eight letters would touch its summary, and resize()
        // would cut off a longer one.
        line.resize(10, ' ');
        text += line + std::string(command.summary) + "\n";
    }
    text += "\n" + WrapText(GeneralNotes(), kWidth, 0) + "\n";
    return text;
}

// Prints the synopsis, the wrapped details and then one entry per option row in table order. It
// reads only the entry it is given, so it works for whatever FindCommand() returned, provided that
// was not null.
std::string CommandHelp(const CommandInfo& command) {
    std::string text = UsageLines(command.synopsis, true);
    text += "\n" + WrapText(command.details, kWidth, 0) + "\n\nOptions:\n";
    for (const OptionInfo& option : command.options) {
        std::string head = "  " + std::string(option.name);
        if (!option.value.empty()) head += " " + std::string(option.value);
        std::string meaning(option.meaning);
        // Adds the full stop itself, so the defaults in the table are written without one:
        // --cell's 8 becomes "Default: 8." and a phrase such as "a near-square grid" reads the
        // same way.
        if (!option.fallback.empty()) meaning += " Default: " + std::string(option.fallback) + ".";
        // The 2 keeps at least two spaces between option and meaning. "  --audio-device NAME|none"
        // is 26 long and just fits the 28 columns; "  --compression zstd|zlib|none" is 30, so its
        // meaning starts on the next line, at the same column.
        if (head.size() + 2 > kMeaningColumn) {
            text += head + "\n" + std::string(kMeaningColumn, ' ');
        } else {
            head.resize(kMeaningColumn, ' ');
            text += head;
        }
        // Both branches above leave the text at column 28, which is what WrapText() assumes when
        // it is given that indent for a first line it does not indent.
        text += WrapText(meaning, kWidth, kMeaningColumn) + "\n";
    }
    // --help has no row in the tables. main() answers it for every command before running it, so
    // the line is added here for all of them.
    text += "  --help                    Prints this help.\n";
    return text;
}

}  // namespace np::cli
