#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/grid_fixture.h"

namespace np::test {

// A PulseAudio server of the test's own, with one null sink ("null") and nothing else, in a
// runtime folder of its own. PULSE_SERVER points at it for the process and what it starts, so
// nothing reaches the machine's own sound.
class SoundServer {
  public:
    SoundServer();
    ~SoundServer();
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool ok() const { return pid_ > 0; }
    // Why it did not start, its own log included.
    const std::string& error() const { return error_; }
    const std::string& address() const { return address_; }
    static constexpr const char* kSink = "null";

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_, error_, previous_server_;
    bool had_previous_ = false;
};

// The null sink's monitor recorded by parec (mono, 16-bit) from construction until Stop. Each
// sample's moment on the steady clock is worked out from when the pieces arrived: the earliest
// piece against its sample count gives the start (later pieces only waited longer).
class MonitorRecording {
  public:
    explicit MonitorRecording(int sample_rate = 48000);
    ~MonitorRecording();
    MonitorRecording(const MonitorRecording&) = delete;
    MonitorRecording& operator=(const MonitorRecording&) = delete;

    void Stop();
    std::size_t SampleCount() const;
    float Peak() const;  // 0 … 1
    // The moments the sound rose above `level` (0 … 1) after at least `gap` below it.
    std::vector<std::chrono::steady_clock::time_point> Onsets(float level,
                                                              std::chrono::milliseconds gap) const;

  private:
    void ReadAll();

    int rate_;
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<std::int16_t> samples_;
    bool have_start_ = false;
    std::chrono::steady_clock::time_point start_{};
};

// Music written by the ffmpeg program: a quiet 440 Hz tone with a loud 2 ms click at 0, `period`,
// 2 × `period`, … seconds. `codec_args` choose the encoder ("-c:a pcm_s16le" for a .wav).
// Returns ffmpeg's complaint, "" when written.
std::string MakeClickMusic(const std::filesystem::path& file, double seconds, double period,
                           int sample_rate = 48000, int channels = 2,
                           const std::vector<std::string>& codec_args = {});

// Runs a program to its end with its output to `output` (or nowhere); its exit status, or −1.
int RunProgram(const std::vector<std::string>& argv, const std::string& output = {});

}  // namespace np::test
