// The lamp outputs file reader over arbitrary bytes: it may refuse them with its own error,
// never crash; what it accepts must lay out packets for a small show.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/errors.h"
#include "output/outputs_config.h"
#include "output/packet_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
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
        }
    } catch (const np::OutputsConfigError&) {
    }
    return 0;
}
