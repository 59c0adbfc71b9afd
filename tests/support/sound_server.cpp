/*
 * Gives a test its own PulseAudio daemon, a timed recording of what that daemon's null sink plays,
 * and click tracks to play through it. All child processes start through one spawn helper, which
 * builds their environment and redirects their output. A SoundServer has to be up before a
 * MonitorRecording is made, because parec finds the daemon through the PULSE_SERVER variable that
 * the server's constructor sets. The recording is filled by a reader thread and measured from the
 * test's thread, with one mutex guarding the samples and their start time.
 */
#include "support/sound_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace np::test {
namespace {

using namespace std::chrono_literals;

// Starts argv[0], looked up in PATH, and returns its pid without waiting, or -1 when it could not
// be started. The caller has to reap the child. A stdout_fd of 0 or more becomes the child's
// standard output; otherwise output goes to output_file, or to /dev/null when that is empty.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            int stdout_fd, const std::string& output_file) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const bool replaced = std::any_of(extra_env.begin(), extra_env.end(), [&](const auto& x) {
            // The comparison runs through the "=", so "HOME=/tmp/x" replaces "HOME=/root" (first 5
            // characters equal) but leaves "HOMEPAGE=y" in place.
            return entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        });
        if (!replaced) env_text.push_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env;
    // Pointers are taken only once env_text has its final size; growing it later could move the
    // strings and leave them dangling.
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdout_fd >= 0) {
        // The duplicate made by dup2 does not carry close-on-exec, so it survives into the program
        // while the pipe's own descriptors close.
        posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
    } else {
        const std::string out = output_file.empty() ? "/dev/null" : output_file;
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
    }
    const std::string err = output_file.empty() ? "/dev/null" : output_file;
    // When both streams go to one file, stderr duplicates descriptor 1 and shares its file offset,
    // so neither overwrites the other. File actions run in the order added, so stdout must already
    // be in place.
    if (stdout_fd >= 0 || output_file.empty())
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_APPEND, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // Failure is reported by the return value, and pid is then unspecified, hence the reset.
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::string ReadText(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int RunProgram(const std::vector<std::string>& argv, const std::string& output) {
    const pid_t pid = Spawn(argv, {}, -1, output);
    if (pid < 0) return -1;
    int raw = 0;
    // A program ended by a signal counts as -1 too, which no exit status (0 to 255) can be
    // mistaken for.
    if (waitpid(pid, &raw, 0) != pid || !WIFEXITED(raw)) return -1;
    return WEXITSTATUS(raw);
}

SoundServer::SoundServer() {
    const std::filesystem::path runtime = dir_.path() / "runtime";
    std::filesystem::create_directories(runtime);
    // An XDG runtime folder must be accessible to its owner alone.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    const std::string socket = (dir_.path() / "native").string();
    const std::string log = (dir_.path() / "pulseaudio.log").string();
    address_ = "unix:" + socket;
    // --system=no and a home of its own: it runs as root too, and reads no user's settings.
    pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--system=no", "--exit-idle-time=-1",
                  "--disallow-exit", "--use-pid-file=no", "--log-target=stderr", "-L",
                  "module-null-sink sink_name=null", "-L",
                  "module-native-protocol-unix auth-anonymous=1 socket=" + socket},
                 {"XDG_RUNTIME_DIR=" + runtime.string(), "HOME=" + dir_.path().string(),
                  "XDG_CONFIG_HOME=" + (dir_.path() / "config").string(),
                  "DBUS_SESSION_BUS_ADDRESS=disabled:"},
                 -1, log);
    if (pid_ < 0) {
        error_ = "cannot start pulseaudio";
        return;
    }
    // The flag tells an unset variable from an empty one when the destructor puts it back. The new
    // value has to be set before the loop below, since pactl inherits it to find this daemon.
    if (const char* previous = std::getenv("PULSE_SERVER")) {
        had_previous_ = true;
        previous_server_ = previous;
    }
    ::setenv("PULSE_SERVER", address_.c_str(), 1);
    // Ready once its sink answers.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        // Testing for the socket first saves starting pactl while there is nothing to connect to.
        if (std::filesystem::exists(socket) && RunProgram({"pactl", "get-sink-volume", kSink}) == 0)
            return;
        int raw = 0;
        // A match means the daemon has already exited and been reaped, so pid_ is cleared to keep
        // later code from signalling a pid the system may have given to another process.
        if (waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    error_ = "pulseaudio did not start: " + ReadText(log);
    // Still positive only when the time ran out with the daemon running.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// The environment is put back before pid_ is checked, because a start that timed out has changed
// it as well. A running daemon gets 5 seconds to end after SIGTERM, then SIGKILL, and is reaped
// either way.
SoundServer::~SoundServer() {
    if (had_previous_)
        ::setenv("PULSE_SERVER", previous_server_.c_str(), 1);
    else
        ::unsetenv("PULSE_SERVER");
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int raw = 0;
    const auto give_up = std::chrono::steady_clock::now() + 5s;
    while (waitpid(pid_, &raw, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
}

MonitorRecording::MonitorRecording(int sample_rate) : rate_(sample_rate) {
    int fds[2];
    // Close-on-exec keeps the pipe out of other children; one holding the write end would stop the
    // reader from ever seeing end of file. On failure no thread starts and the recording stays
    // empty.
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // A short latency: the monitor hands over what the sink renders in small pieces.
    pid_ = Spawn({"parec", "--raw", "--format=s16le", "--channels=1",
                  "--rate=" + std::to_string(sample_rate), "--latency-msec=2",
                  "--device=" + std::string(SoundServer::kSink) + ".monitor"},
                 {}, fds[1], {});
    ::close(fds[1]);
    // With the parent's write end closed, parec's exit ends the stream. fd_ is set before the
    // thread starts because ReadAll uses it without the lock.
    fd_ = fds[0];
    reader_ = std::thread([this] { ReadAll(); });
    // parec is recording once the first piece has come.
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (SampleCount() == 0 && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(5ms);
}

MonitorRecording::~MonitorRecording() {
    Stop();
}

// Ending parec closes the pipe, so the reader takes what is left, meets end of file and can be
// joined; only then is the descriptor closed. Each step checks its own state, so a second call,
// such as the destructor's, does nothing.
void MonitorRecording::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void MonitorRecording::ReadAll() {
    std::vector<std::int16_t> piece(4096);
    std::size_t odd = 0;  // a byte of a sample split between two reads
    std::uint8_t carry = 0;
    for (;;) {
        std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(piece.data());
        if (odd) bytes[0] = carry;
        // Reads may end in the middle of a sample. If 5 bytes arrive with none carried, 2 samples
        // are stored and the fifth byte is kept; the next read then starts at offset 1, behind it.
        const ssize_t n = ::read(fd_, bytes + odd, piece.size() * 2 - odd);
        // Taken before the lock, so waiting for a test that holds the mutex does not make the
        // piece look late.
        const auto now = std::chrono::steady_clock::now();
        if (n <= 0) return;
        const std::size_t total = odd + std::size_t(n);
        const std::size_t count = total / 2;
        odd = total % 2;
        if (odd) carry = bytes[total - 1];
        std::lock_guard lock(mutex_);
        samples_.insert(samples_.end(), piece.begin(), piece.begin() + count);
        // Arrival time less the length of everything recorded so far. At 48000 Hz, 4800 samples
        // complete at 1.25 s give a start of 1.15 s; 9600 complete at 1.37 s would give 1.17 s,
        // which is later and so ignored.
        const auto start =
            now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                      std::chrono::duration<double>(double(samples_.size()) / rate_));
        if (!have_start_ || start < start_) start_ = start;
        have_start_ = true;
    }
}

std::size_t MonitorRecording::SampleCount() const {
    std::lock_guard lock(mutex_);
    return samples_.size();
}

float MonitorRecording::Peak() const {
    std::lock_guard lock(mutex_);
    int peak = 0;
    // Widening to int lets -32768 become 32768, which yields exactly 1.0.
    for (std::int16_t s : samples_) peak = std::max(peak, std::abs(int(s)));
    return float(peak) / 32768.0f;
}

std::vector<std::chrono::steady_clock::time_point> MonitorRecording::Onsets(
    float level, std::chrono::milliseconds gap) const {
    std::lock_guard lock(mutex_);
    std::vector<std::chrono::steady_clock::time_point> onsets;
    const int threshold = int(level * 32768.0f);
    const std::size_t gap_samples = std::size_t(gap.count()) * std::size_t(rate_) / 1000;
    // Starting with a full gap lets a sound at the very first sample count as an onset. A gap of
    // 100 ms at 48000 Hz is 4800 samples.
    std::size_t quiet = gap_samples;
    for (std::size_t i = 0; i < samples_.size(); ++i) {
        if (std::abs(int(samples_[i])) > threshold) {
            // A wave dips below the threshold between its own peaks; those short runs stay under
            // gap_samples, so one sound gives one onset. Sample 24000 at 48000 Hz lands 0.5 s
            // after start_.
            if (quiet >= gap_samples)
                onsets.push_back(start_ +
                                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(double(i) / rate_)));
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    return onsets;
}

std::string MakeClickMusic(const std::filesystem::path& file, double seconds, double period,
                           int sample_rate, int channels,
                           const std::vector<std::string>& codec_args) {
    std::ostringstream expr;
    expr.precision(9);
    // lt gives 1 for the first 2 ms of each period and 0 otherwise, so the peak stays within 0.05
    // + 0.85 = 0.90, below full scale.
    expr << "0.05*sin(2*PI*440*t)+0.85*lt(mod(t," << period << "),0.002)";
    // The quotes inside the aevalsrc argument keep ffmpeg's filter parser from taking the
    // expression's commas as separators between filters.
    std::vector<std::string> argv = {"ffmpeg",
                                     "-nostdin",
                                     "-v",
                                     "error",
                                     "-y",
                                     "-f",
                                     "lavfi",
                                     "-i",
                                     "aevalsrc='" + expr.str() +
                                         "':s=" + std::to_string(sample_rate) +
                                         ":d=" + std::to_string(seconds),
                                     "-ac",
                                     std::to_string(channels)};
    // ffmpeg applies options to the next file named, so the encoder's arguments go after the input
    // and before the output.
    argv.insert(argv.end(), codec_args.begin(), codec_args.end());
    argv.push_back(file.string());
    const std::filesystem::path log = file.string() + ".log";
    const int status = RunProgram(argv, log.string());
    std::string complaint = status == 0 ? "" : "ffmpeg failed: " + ReadText(log);
    std::filesystem::remove(log);
    return complaint;
}

}  // namespace np::test
