/*
 * Feeds JSON texts to the outputs parser and compares the settings, or the exact English error
 * text, that come back. Parse hands the raw bytes to ParseOutputsConfig; ErrorOf goes through
 * Parse and turns the thrown error into a string, so the failure tests reduce to string
 * comparisons. The remaining tests cover the short protocol-and-target form and the arithmetic
 * from universe to multicast address. Host lookups are on by default, so some cases depend on the
 * local resolver, though no lamp has to be present.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "output/outputs_config.h"
#include "output/udp_output.h"

namespace np {
namespace {

// Passes pointer and length, so the parser does not rely on a terminating zero. The view points
// into `text` and must not be kept after the call.
std::vector<TOutputSettings> Parse(const std::string& text, bool resolve = true) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    return ParseOutputsConfig({p, text.size()}, {.resolve_hosts = resolve});
}

// Catches OutputsConfigError alone; another exception type escapes and fails the test. A text that
// parses yields "(accepted)", which matches none of the expected messages, so wrongly accepted
// input shows up as a mismatch.
std::string ErrorOf(const std::string& text) {
    try {
        Parse(text);
    } catch (const OutputsConfigError& e) {
        return ErrorText(e, Language::English);
    }
    return "(accepted)";
}

// Longer than a DNS label may be: the lookup fails on this machine without asking a server.
const std::string kUnresolvable = std::string(64, 'a') + ".lamp";

TEST(OutputsConfig, ReadsEveryFieldOfSeveralOutputs) {
    const auto outputs = Parse(R"({"outputs": [
        {"protocol": "e131", "host": "127.0.0.1", "universe": 3, "channels_per_universe": 510,
         "first_cell": 0, "cell_count": 1536, "order": "GRB", "brightness": 80, "priority": 120,
         "sync_universe": 9, "gamma": 2.2},
        {"protocol": "ddp", "host": "::1", "port": 4049, "first_cell": 1536,
         "first_channel": 4608},
        {"protocol": "artnet", "host": "localhost", "universe": 17, "sync": true},
        {"protocol": "e131", "host": "multicast", "enabled": true},
        {"protocol": "ddp", "host": "127.0.0.1", "enabled": false}
    ]})");
    // Five entries go in and four come out: the one with "enabled": false is dropped, while an
    // explicit true changes nothing. The indices below count the outputs that remain.
    ASSERT_EQ(outputs.size(), 4u);
    const TOutputSettings& a = outputs[0];
    EXPECT_EQ(a.protocol, TLampProtocol::E131);
    EXPECT_EQ(a.host, "127.0.0.1");
    EXPECT_EQ(a.universe, 3);
    EXPECT_EQ(a.map.cell_count, 1536);
    EXPECT_EQ(a.map.order, TColorOrder::GRB);
    EXPECT_EQ(a.map.brightness, 80);
    EXPECT_DOUBLE_EQ(a.map.gamma, 2.2);
    EXPECT_EQ(a.priority, 120);
    EXPECT_EQ(a.sync_universe, 9);
    // No "port" was given for this output, so PortOf falls back to the protocol's own: 5568 here
    // and 6454 for Art-Net below. The DDP entry's explicit 4049 wins over its default.
    EXPECT_EQ(PortOf(a), 5568);
    EXPECT_EQ(outputs[1].protocol, TLampProtocol::Ddp);
    EXPECT_EQ(PortOf(outputs[1]), 4049);
    EXPECT_EQ(outputs[1].map.first_cell, 1536);
    EXPECT_EQ(outputs[1].first_channel, 4608u);
    // An absent "first_channel" stays empty and does not become 0, so a caller can tell "not
    // given" from "starts at channel 0".
    EXPECT_EQ(a.first_channel, std::nullopt);
    EXPECT_EQ(outputs[2].universe, 17);
    EXPECT_TRUE(outputs[2].artnet_sync);
    EXPECT_EQ(PortOf(outputs[2]), 6454);
    EXPECT_TRUE(outputs[3].multicast);
}

TEST(OutputsConfig, SyntaxErrorsGiveLineAndColumn) {
    // Columns count from 1 within the line. Two spaces, the brace, the key, the colon and "ddp"
    // put the first comma in column 21, so 22 is the second comma, where a key should have begun.
    EXPECT_EQ(ErrorOf("{\"outputs\": [\n  {\"protocol\": \"ddp\",, }\n]}"),
              "line 2, column 22: unterminated object");
    // Columns count characters, not bytes: the two-byte é takes one column, which puts the opening
    // quote of "host" in column 20. A byte count would give 21.
    EXPECT_EQ(ErrorOf("{\"outputs\": [\n  {\"protocol\": \"\xC3\xA9\" \"host\": 1}]}"),
              "line 2, column 20: unterminated object");
    EXPECT_EQ(ErrorOf(""), "line 1, column 1: illegal value");
}

TEST(OutputsConfig, EachBadFieldIsNamed) {
    // Starts from an output that is valid on its own, so the appended field is the sole reason for
    // the error. The prefix ends in a comma, so `fields` must not be empty.
    auto one = [](const std::string& fields) {
        return R"({"outputs": [{"protocol": "e131", "host": "127.0.0.1", )" + fields + "}]}";
    };
    // Messages are compared whole, wording and 1-based output number included. Numbers pass two
    // checks: 1.5 fails the general one (0 to 65535), while 64000 passes that and fails the E1.31
    // range. Likewise 512 is within 3 to 512 but leaves a remainder of 2 when divided by 3. In the
    // unresolvable case the first output is good, which proves that the number names the failing
    // entry. Errors about the file as a whole carry no output number.
    const struct {
        std::string text, message;
    } cases[] = {
        {one(R"("universe": 0)"), "output 1: \"universe\" 0 is not an E1.31 universe (1 to 63999)"},
        {one(R"("universe": 64000)"),
         "output 1: \"universe\" 64000 is not an E1.31 universe (1 to 63999)"},
        {one(R"("channels_per_universe": 513)"),
         "output 1: \"channels_per_universe\" 513 is not 3 to 512"},
        {one(R"("channels_per_universe": 4)"),
         "output 1: \"channels_per_universe\" 4 is not a multiple of 3 (whole lamps only)"},
        {one(R"("channels_per_universe": 512)"),
         "output 1: \"channels_per_universe\" 512 is not a multiple of 3 (whole lamps only)"},
        {R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1\u0000.lamp.example"}]})",
         "output 1: \"host\" holds a control character"},
        {R"({"outputs": [{"protocol": "artnet", "host": "lamp\n"}]})",
         "output 1: \"host\" holds a control character"},
        {one(R"("order": "RGBW")"),
         "output 1: \"order\" \"RGBW\" is not RGB, RBG, GRB, GBR, BRG or BGR"},
        {one(R"("brightness": 101)"),
         "output 1: \"brightness\" must be a whole number from 0 to 100, not 101"},
        {one(R"("brightness": "80")"),
         "output 1: \"brightness\" must be a whole number from 0 to 100, not \"80\""},
        {one(R"("universe": 1.5)"),
         "output 1: \"universe\" must be a whole number from 0 to 65535, not 1.5"},
        {one(R"("port": 0)"), "output 1: \"port\" must be a whole number from 1 to 65535, not 0"},
        {one(R"("first_channel": -1)"),
         "output 1: \"first_channel\" must be a whole number from 0 to 2147483647, not -1"},
        {one(R"("gamma": 0)"), "output 1: \"gamma\" must be a positive number"},
        {one(R"("sync": true)"), "output 1: \"sync\" is for artnet only"},
        {one(R"("hots": "x")"), "output 1: unknown field \"hots\""},
        {one(R"("enabled": 1)"), "output 1: \"enabled\" must be true or false, not 1"},
        {R"({"outputs": [{"protocol": "dmx", "host": "127.0.0.1"}]})",
         "output 1: \"protocol\" \"dmx\" is not ddp, e131 or artnet"},
        {R"({"outputs": [{"host": "127.0.0.1"}]})",
         "output 1: \"protocol\" is missing (ddp, e131 or artnet)"},
        {R"({"outputs": [{"protocol": "ddp"}]})", "output 1: \"host\" is missing"},
        {R"({"outputs": [{"protocol": "artnet", "host": "127.0.0.1", "universe": 32768}]})",
         "output 1: \"universe\" 32768 is not an Art-Net port-address (0 to 32767)"},
        {R"({"outputs": [{"protocol": "artnet", "host": "127.255.255.255"}]})",
         "output 1: host '127.255.255.255' is a broadcast address; set \"broadcast\": true to "
         "send to every receiver of the network"},
        {R"({"outputs": [{"protocol": "ddp", "host": "127.0.0.1"}, {"protocol": "ddp", "host": ")" +
             kUnresolvable + R"("}]})",
         "output 2: host '" + kUnresolvable + "' does not resolve (Name or service not known)"},
        {R"({"outputs": []})", "\"outputs\" is empty"},
        {R"({"outputs": {}})", "\"outputs\" must be a list of outputs"},
        {R"({"output": []})", "unknown field \"output\""},
        {R"([1])", "the file must hold an object with \"outputs\""},
        {R"({"outputs": [3]})", "output 1 is not an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST(OutputsConfig, QuickFormsTakeHostAndPort) {
    // A bare "::1" is all host, since its colons cannot be told from a port separator; an IPv6
    // address with a port needs brackets, which are stripped. The word "multicast" sets the flag
    // and leaves the host empty.
    const struct {
        TLampProtocol protocol;
        std::string target, host;
        std::uint16_t port;
        bool multicast;
    } cases[] = {
        {TLampProtocol::Ddp, "127.0.0.1", "127.0.0.1", 4048, false},
        {TLampProtocol::Ddp, "127.0.0.1:5000", "127.0.0.1", 5000, false},
        {TLampProtocol::ArtNet, "[::1]:7000", "::1", 7000, false},
        {TLampProtocol::ArtNet, "::1", "::1", 6454, false},
        {TLampProtocol::E131, "multicast", "", 5568, true},
        {TLampProtocol::E131, "lamp.local", "lamp.local", 5568, false},
    };
    for (const auto& c : cases) {
        const TOutputSettings s = ParseQuickOutput(c.protocol, c.target);
        EXPECT_EQ(s.host, c.host) << c.target;
        EXPECT_EQ(PortOf(s), c.port) << c.target;
        EXPECT_EQ(s.multicast, c.multicast) << c.target;
    }
    // Port zero, a port above 65535, a port that is no number, an unclosed bracket, and text after
    // the bracket that is not a colon and port.
    for (const char* bad : {"127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:x", "[::1", "[::1]x"})
        EXPECT_THROW(ParseQuickOutput(TLampProtocol::Ddp, bad), OutputsConfigError) << bad;
}

TEST(OutputsConfig, MulticastGroupOfAUniverse) {
    // The universe's high and low bytes become the last two parts of the address: 0x1234 gives
    // 0x12 = 18 and 0x34 = 52, and 63999 is 0xF9FF, hence 249.255.
    const struct {
        std::int32_t universe;
        const char* group;
    } cases[] = {{1, "239.255.0.1"},
                 {256, "239.255.1.0"},
                 {0x1234, "239.255.18.52"},
                 {63999, "239.255.249.255"}};
    for (const auto& c : cases) {
        // The function returns the address in host byte order while in_addr wants network order;
        // without htonl the parts would come out reversed on a little-endian machine.
        in_addr a{htonl(E131MulticastGroup(c.universe))};
        EXPECT_STREQ(inet_ntoa(a), c.group) << c.universe;
    }
}

}  // namespace
}  // namespace np
