// The music decoder over arbitrary bytes as a file: it may refuse them, never crash, over-read
// or run on without end.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/audio_decoder.h"
#include "core/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/neonplay-audio-fuzz-" + std::to_string(::getpid());
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    try {
        // Mono at 11025 Hz keeps each run short whatever the file claims.
        const auto decoder = np::TAudioDecoder::Open(path, {11025, 1});
        (void)decoder->Describe();
        (void)decoder->DurationSeconds();
        std::vector<float> buffer(4096);
        std::size_t frames = 0;
        while (frames < 11025 * 20) {
            const std::size_t got = decoder->Read(buffer);
            if (got == 0) break;
            frames += got;
        }
        decoder->Seek(0.25);
        (void)decoder->Read(buffer);
    } catch (const np::Error&) {
    }
    return 0;
}
