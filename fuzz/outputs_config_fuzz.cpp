// The lamp outputs file reader over arbitrary bytes: it may refuse them with its own error,
// never crash; what it accepts must lay out packets for a small show and a sequence. What the
// editor reads of it, written again, must read back as the same outputs and the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "core/errors.h"
#include "output/channel_space.h"
#include "output/outputs_config.h"
#include "output/outputs_config_writer.h"
#include "output/packet_frame.h"

namespace {

void WrittenAgain(std::span<const std::uint8_t> data) {
    std::vector<np::TOutputsFileEntry> entries;
    try {
        entries = np::ParseOutputsFileEntries(data);
    } catch (const np::OutputsConfigError&) {
        return;
    }
    const std::string text = np::OutputsFileText(entries);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    const std::vector<np::TOutputsFileEntry> back = np::ParseOutputsFileEntries(bytes);
    if (!(back == entries) || np::OutputsFileText(back) != text) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    WrittenAgain(std::span<const std::uint8_t>(data, size));
    try {
        // No lookups: a fuzzer must not ask a name server.
        const auto outputs = np::ParseOutputsConfig(std::span<const std::uint8_t>(data, size),
                                                    {.resolve_hosts = false});
        for (const np::TOutputSettings& s : outputs) {
            try {
                auto frame = np::MakePacketFrame(s, 600, np::TCid{});
                std::vector<np::TColor> cells(600, 0x00FFFFFF);
                frame->Fill(cells);
                frame->FillTerminated();
            } catch (const np::Error&) {
            }
            // The same output over a sequence's channel space, first_channel and all.
            try {
                const std::vector<np::TChannelRun> runs = np::OutputChannelRuns({s}, 2000);
                auto frame = np::MakeChannelPacketFrame(s, runs[0].count, np::TCid{});
                std::vector<std::uint8_t> space(2000, 0xAB);
                const std::size_t start = std::min<std::size_t>(runs[0].start, space.size());
                frame->FillChannels(std::span(space).subspan(start));
            } catch (const np::Error&) {
            }
        }
    } catch (const np::OutputsConfigError&) {
    }
    return 0;
}
