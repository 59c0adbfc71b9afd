// The outputs file as the editor keeps it: every output read, disabled ones too, written back
// with the same settings, and outputs laid over a show's cells.
#include <gtest/gtest.h>

#include <string>

#include "core/file_io.h"
#include "output/outputs_config.h"
#include "output/outputs_config_writer.h"
#include "output/outputs_fill.h"
#include "support/grid_fixture.h"

namespace np {
namespace {

// Takes outputs entries through text and back, in memory and by way of a temporary folder, and
// checks how a list of outputs is laid over a show's cells. Entry builds the test entries, and
// Bytes lends the writer's text to the parsers without copying it, so the string must outlive the
// span. ParseOutputsFileEntries keeps disabled and half-filled entries, ParseOutputsConfig gives
// only enabled and checked settings, and the tests hold the two against each other. The fill test
// runs a table of shows and outputs through one loop. The tests share no state.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `more` runs after the other settings are filled in, so a case can overwrite any of them, the
// universe included. It gets only the settings; `enabled` belongs to the entry around them and so
// has its own parameter.
TOutputsFileEntry Entry(TLampProtocol protocol, std::string host,
                        const std::function<void(TOutputSettings&)>& more = {},
                        bool enabled = true) {
    TOutputsFileEntry e;
    e.settings.protocol = protocol;
    // Art-Net counts from 0, but the player's reader refuses universe 0 for E1.31, as a later test
    // shows. A plain entry therefore starts at the lowest number its protocol takes.
    e.settings.universe = protocol == TLampProtocol::ArtNet ? 0 : 1;
    e.settings.host = std::move(host);
    e.enabled = enabled;
    // The default is an empty function, which would throw std::bad_function_call if called.
    if (more) more(e.settings);
    return e;
}

TEST(OutputsFileWriter, EverySettingReadsBackAndTheBytesStay) {
    // A setting the writer dropped would come back as the reader's default. The cases therefore
    // use unusual values, so that the comparison notices a loss.
    const struct {
        const char* what;
        TOutputsFileEntry entry;
    } cases[] = {
        {"e131 with every table field", Entry(TLampProtocol::E131, "192.168.1.60",
                                              [](TOutputSettings& s) {
                                                  s.universe = 3;
                                                  s.channels_per_universe = 300;
                                                  s.map = {.order = TColorOrder::GRB,
                                                           .first_cell = 10,
                                                           .cell_count = 1536,
                                                           .brightness = 80};
                                              })},
        {"e131 extra fields", Entry(TLampProtocol::E131, "lamp.local",
                                    [](TOutputSettings& s) {
                                        s.port = 5569;
                                        // The writer leaves out a priority of 100, as the
                                        // hand-written file below shows. A 0 must be written out,
                                        // or it would come back as 100.
                                        s.priority = 0;
                                        s.sync_universe = 9;
                                        // As a double this sum is 0.30000000000000004, so it takes
                                        // 17 significant digits to read back the same value. A
                                        // writer that rounds to 0.3 fails the comparison.
                                        s.map.gamma = 0.1 + 0.2;  // no short decimal form
                                        s.first_channel = 0;
                                    })},
        {"e131 multicast",
         Entry(TLampProtocol::E131, "", [](TOutputSettings& s) { s.multicast = true; })},
        {"ddp over IPv6 to the end of the show", Entry(TLampProtocol::Ddp, "::1",
                                                       [](TOutputSettings& s) {
                                                           s.port = 4049;
                                                           s.map.first_cell = 1536;
                                                           // 4608 is 1536 cells times three channels, the place
                                                           // where cell 1536 begins.
                                                           s.first_channel = 4608;
                                                       })},
        {"ddp keeps the fields it does not use", Entry(TLampProtocol::Ddp, "fe80::1%eth0",
                                                       [](TOutputSettings& s) {
                                                           s.universe = 5;
                                                           s.channels_per_universe = 0;
                                                       })},
        {"artnet broadcast with sync", Entry(TLampProtocol::ArtNet, "127.255.255.255",
                                             [](TOutputSettings& s) {
                                                 // The highest Art-Net port-address, which has 15
                                                 // bits.
                                                 s.universe = 32767;
                                                 s.broadcast = true;
                                                 s.artnet_sync = true;
                                                 s.map.brightness = 0;
                                             })},
        {"disabled and half filled in", Entry(TLampProtocol::ArtNet, "", {}, false)},
        {"disabled with a host to escape",
         Entry(
             TLampProtocol::Ddp, "a\"b\\c\n\x01灯", [](TOutputSettings& s) { s.map.gamma = 2.2; },
             false)},
    };
    // Gathers the entries so that they can also be written and read as one file, which tests the
    // separators and the order.
    std::vector<TOutputsFileEntry> all;
    for (const auto& c : cases) {
        const std::string text = OutputsFileText({c.entry});
        const std::vector<TOutputsFileEntry> back = ParseOutputsFileEntries(Bytes(text));
        // An assertion, because the next line reads back[0].
        ASSERT_EQ(back.size(), 1u) << c.what;
        EXPECT_TRUE(back[0] == c.entry) << c.what << "\n" << text;
        // Writing what was read must give the same bytes, so opening and saving an untouched file
        // does not change it.
        EXPECT_EQ(OutputsFileText(back), text) << c.what;
        all.push_back(c.entry);
    }
    const std::string text = OutputsFileText(all);
    EXPECT_TRUE(ParseOutputsFileEntries(Bytes(text)) == all) << text;
    // The lambda is called on the spot and returns a vector, which the range-for keeps alive for
    // the whole loop.
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             // Takes the text up to the next newline and goes on one past it. This relies on the
             // text ending in a newline, as the writer's "]}\n" does: without it find gives npos,
             // and npos + 1 wraps round to 0.
             for (std::size_t at = 0, end; at < text.size(); at = end + 1)
                 lines.push_back(text.substr(at, (end = text.find('\n', at)) - at));
             return lines;
         }())
        EXPECT_LE(line.size(), 100u) << line;

    // The player's reader takes the enabled ones, checked.
    const std::vector<TOutputSettings> used =
        ParseOutputsConfig(Bytes(text), {.resolve_hosts = false});
    // Eight entries less the two disabled ones. Those two stand last, so index 3 means the same
    // entry in both lists, the DDP output over IPv6.
    ASSERT_EQ(used.size(), 6u);
    EXPECT_TRUE(used[3] == all[3].settings);
}

TEST(OutputsFileWriter, AFileWrittenByHandKeepsItsSettings) {
    // Keys in another order, values that equal the defaults, a number with a trailing zero and
    // fields left out: the settings must survive, the layout need not.
    const std::string hand = R"({ "outputs" : [
        {"brightness": 100, "order": "RGB", "host": "127.0.0.1", "protocol": "e131",
         "gamma": 1, "priority": 100, "enabled": true, "sync": false},
        {"protocol": "artnet", "host": "127.0.0.1", "universe": 0, "channels_per_universe": 510,
         "cell_count": 20, "gamma": 2.50},
        {"protocol": "e131", "host": "multicast", "universe": 2, "enabled": false}]})";
    const std::vector<TOutputsFileEntry> read = ParseOutputsFileEntries(Bytes(hand));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_FALSE(read[2].enabled);
    // The host word "multicast" is read as a flag, and the writer turns the flag back into that
    // word.
    EXPECT_TRUE(read[2].settings.multicast);
    const std::string ours = OutputsFileText(read);
    EXPECT_TRUE(ParseOutputsFileEntries(Bytes(ours)) == read) << ours;
    // Pins the exact layout. Priority 100, gamma 1, sync false and enabled true are left out as
    // defaults, while universe, channels_per_universe, first_cell, order and brightness are
    // written even where the hand-written file lacks them. cell_count appears only where it was
    // given, and 2.50 becomes 2.5.
    EXPECT_EQ(ours,
              "{\"outputs\": [\n"
              "  {\"protocol\": \"e131\", \"host\": \"127.0.0.1\", \"universe\": 1, "
              "\"channels_per_universe\": 510,\n"
              "   \"first_cell\": 0, \"order\": \"RGB\", \"brightness\": 100},\n"
              "  {\"protocol\": \"artnet\", \"host\": \"127.0.0.1\", \"universe\": 0, "
              "\"channels_per_universe\": 510,\n"
              "   \"first_cell\": 0, \"cell_count\": 20, \"order\": \"RGB\", \"brightness\": 100, "
              "\"gamma\": 2.5},\n"
              "  {\"protocol\": \"e131\", \"host\": \"multicast\", \"universe\": 2, "
              "\"channels_per_universe\": 510,\n"
              "   \"first_cell\": 0, \"order\": \"RGB\", \"brightness\": 100, \"enabled\": false}\n"
              "]}\n");
}

TEST(OutputsFileWriter, ThroughTheDiskAndErrorsNameTheFile) {
    test::TempDir dir;
    const std::string name = (dir.path() / "outputs.json").string();
    const std::vector<TOutputsFileEntry> entries = {Entry(TLampProtocol::E131, "127.0.0.1"),
                                                    Entry(TLampProtocol::Ddp, "::1", {}, false)};
    WriteOutputsFile(name, entries);
    EXPECT_TRUE(ReadOutputsFileEntries(name) == entries);
    // One of the two entries is disabled, so the player's reader returns one output.
    EXPECT_EQ(ReadOutputsConfig(name, {.resolve_hosts = false}).size(), 1u);

    // The editor reads what the player refuses, so that it can be mended.
    const std::string zero = dir.Write("zero.json", [] {
        const std::string t = R"({"outputs": [{"protocol": "e131", "host": "h", "universe": 0}]})";
        return std::vector<std::uint8_t>(t.begin(), t.end());
    }());
    EXPECT_EQ(ReadOutputsFileEntries(zero).at(0).settings.universe, 0);
    EXPECT_THROW(ReadOutputsConfig(zero, {.resolve_hosts = false}), OutputsConfigError);

    const std::string bad = dir.Write("bad.json", {'{', '}'});
    try {
        ReadOutputsFileEntries(bad);
        // Reached only when nothing was thrown. The try block is there because the message itself
        // is compared.
        ADD_FAILURE() << "accepted";
    } catch (const OutputsConfigError& e) {
        // "{}" is valid JSON, so the complaint is about the missing list, and the path stands in
        // front of it.
        EXPECT_EQ(ErrorText(e, Language::English), bad + ": \"outputs\" must be a list of outputs");
    }
    // The folder "no" does not exist and the writer does not create it, so this is a file error,
    // not a configuration error.
    EXPECT_THROW(WriteOutputsFile((dir.path() / "no" / "such.json").string(), entries), FileError);
}

// The expected shares follow from 1000 cells on three outputs of 510 channels. A universe holds
// 170 lamps, an even share is 334 cells, and rounded up to whole universes that is 340. The ranges
// become 340, 340 and the remaining 320, and outputs on one controller go on at universes 1, 3 and
// 5. DDP has no universes to fill, so 1001 cells split into 501 and 500.
TEST(OutputsFill, TheOutputsCoverTheShowOneAfterTheOther) {
    struct TRow {
        TLampProtocol protocol;
        const char* host;
        std::int32_t channels, universe;
        bool enabled = true;
    };
    // A count of -1 is what an entry holds before it is filled, so a disabled output must still
    // show it. Its `first` is not compared; the loop expects the 7 set there instead.
    struct TWant {
        std::int32_t first, count, universe;
    };
    // An output left without cells uses up no universe: with 100 cells the first output takes them
    // all in universe 1, and both others stand at 2 with a count of 0.
    const struct {
        const char* what;
        std::int32_t cells;
        std::vector<TRow> rows;
        std::vector<TWant> want;
    } cases[] = {
        {"one output takes all", 1000, {{TLampProtocol::E131, "a", 510, 1}}, {{0, 1000, 1}}},
        {"even shares in whole universes, one controller",
         1000,
         {{TLampProtocol::E131, "a", 510, 1},
          {TLampProtocol::E131, "a", 510, 1},
          {TLampProtocol::E131, "a", 510, 1}},
         {{0, 340, 1}, {340, 340, 3}, {680, 320, 5}}},
        {"another controller keeps its first universe",
         250,
         {{TLampProtocol::E131, "a", 510, 4}, {TLampProtocol::E131, "b", 300, 4}},
         {{0, 170, 4}, {170, 80, 4}}},
        {"a show smaller than the outputs",
         100,
         {{TLampProtocol::E131, "a", 510, 1},
          {TLampProtocol::E131, "a", 510, 1},
          {TLampProtocol::E131, "a", 510, 1}},
         {{0, 100, 1}, {100, 0, 2}, {100, 0, 2}}},
        {"art-net from port-address 0, three lamps a universe",
         10,
         {{TLampProtocol::ArtNet, "a", 9, 0}, {TLampProtocol::ArtNet, "a", 9, 0}},
         {{0, 6, 0}, {6, 4, 2}}},
        {"ddp has no universes",
         1001,
         {{TLampProtocol::Ddp, "a", 510, 1}, {TLampProtocol::Ddp, "a", 510, 1}},
         {{0, 501, 1}, {501, 500, 1}}},
        {"a disabled output is passed over",
         340,
         {{TLampProtocol::E131, "a", 510, 1},
          {TLampProtocol::E131, "a", 510, 9, false},
          {TLampProtocol::E131, "a", 510, 1}},
         {{0, 170, 1}, {0, -1, 9}, {170, 170, 2}}},
        {"no show", 0, {{TLampProtocol::E131, "a", 510, 1}}, {{0, 0, 1}}},
    };
    for (const auto& c : cases) {
        std::vector<TOutputsFileEntry> entries;
        for (const TRow& r : c.rows)
            entries.push_back(Entry(
                r.protocol, r.host,
                [&](TOutputSettings& s) {
                    s.channels_per_universe = r.channels;
                    s.universe = r.universe;
                    // A start that no case wants, so an enabled output that was not given its
                    // place shows up, even where 0 is expected.
                    s.map.first_cell = 7;  // replaced
                },
                r.enabled));
        FillOutputsForShow(entries, c.cells);
        // The loop below indexes `want` by entry, so the sizes must agree first. Filling neither
        // adds nor drops entries.
        ASSERT_EQ(entries.size(), c.want.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const TOutputSettings& s = entries[i].settings;
            const TWant& w = c.want[i];
            // A disabled output keeps the 7 it came with.
            const std::int32_t first = entries[i].enabled ? w.first : 7;
            EXPECT_EQ(s.map.first_cell, first) << c.what << ", output " << i + 1;
            EXPECT_EQ(s.map.cell_count, w.count) << c.what << ", output " << i + 1;
            EXPECT_EQ(s.universe, w.universe) << c.what << ", output " << i + 1;
        }
    }
}

}  // namespace
}  // namespace np
