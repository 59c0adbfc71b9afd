/*
 * Runs programs as child processes and starts a private X server for tests. XvfbServer::Start
 * checks the tools, looks for a free display number, launches Xvfb as a ChildProcess and hands out
 * the server only after a client has reached it. ClientEnvironment then gives programs the
 * variables that lead them to that display, and Screenshot captures its root window. Failures to
 * start or capture come back as null or nullopt.
 */
#include "support/xvfb_session.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace np::test {

using namespace std::chrono_literals;

bool OnPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A non-zero exit status discards the output. Trailing white space is cut, so "42" and a newline
// become "42"; leading space stays.
std::optional<std::string> Shell(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pclose(pipe) != 0) return std::nullopt;
    while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
    return out;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extra_env, const std::string& log)
    : log_(log) {
    // The extra variables come first, so they win over the inherited ones.
    std::vector<std::string> env_strings(extra_env);
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    std::vector<char*> args, env;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The pointers refer into env_strings, so it must be complete first: growing it later could
    // move the strings.
    for (const auto& e : env_strings) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order: stdout is the log by now, so stderr joins it in the same file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // argv must name at least the program, which is looked up on the PATH. A pid_ of -1 marks a
    // failed start for running and the destructor.
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    // Reaps the child so that no zombie stays. The wait has no limit, so the child has to end on
    // SIGTERM.
    waitpid(pid_, &status, 0);
}

bool ChildProcess::running() const {
    int status = 0;
    // waitpid answers 0 while the child runs. The first call after its end reaps it and gets its
    // pid, later ones get -1; both count as not running.
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == 0;
}

std::string ChildProcess::Output() const {
    // The log is opened anew on each call, so a child still running shows what it has written so
    // far.
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

XvfbServer::XvfbServer(std::string display, std::unique_ptr<ChildProcess> process)
    : display_(std::move(display)), process_(std::move(process)) {}

std::unique_ptr<XvfbServer> XvfbServer::Start(int first_display, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return std::unique_ptr<XvfbServer>();
    };
    for (const char* tool : {"Xvfb", "xdotool", "import"})
        if (!OnPath(tool)) return fail(std::string("needs ") + tool);

    // Spreads parallel runs over 300 numbers: with first_display 100, process 1234 starts at 100 +
    // 34 = 134.
    int number = first_display + int(getpid() % 300);
    auto taken = [](int n) {
        // Either the lock file or the socket is enough to pass over a number.
        return std::filesystem::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
               std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(n));
    };
    const std::string screen =
        std::to_string(kScreen.width()) + "x" + std::to_string(kScreen.height()) + "x24";
    // Another run may take the same free-looking display at the same moment: its server wins
    // and ours ends, so the next display is tried.
    for (int tries = 0; tries < 20; ++tries, ++number) {
        while (taken(number)) ++number;
        const std::string display = ":" + std::to_string(number);
        auto process = std::make_unique<ChildProcess>(
            std::vector<std::string>{"Xvfb", display, "-screen", "0", screen, "-nolisten", "tcp"},
            std::vector<std::string>{});
        if (!process->started()) return fail("Xvfb did not start");

        // The socket can appear before the server takes clients; a busy machine shows the gap.
        const std::string probe =
            "DISPLAY=" + display + " xdotool getdisplaygeometry >/dev/null 2>&1";
        // Up to 600 pauses of 50 ms give the server at least 30 seconds. The loop ends early if
        // our server exits, and the next number is tried.
        for (int i = 0; i < 600 && process->running(); ++i) {
            // The probe may have been answered by another run's server on the same display, so
            // ours must still be running afterwards.
            if (std::system(probe.c_str()) == 0 && process->running())
                return std::unique_ptr<XvfbServer>(new XvfbServer(display, std::move(process)));
            std::this_thread::sleep_for(50ms);
        }
        // A server that lives but never answers ends the search; only one that has exited leads to
        // another try.
        if (process->running()) return fail("Xvfb on " + display + " takes no clients");
    }
    return fail("Xvfb found no free display");
}

std::vector<std::string> XvfbServer::ClientEnvironment() const {
    // The player remembers its window between runs: each server's clients start afresh, away
    // from the user's own settings.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() /
        ("neonplay-xvfb-config-" + display_.substr(1) + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(config);
    return {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + config.string()};
}

std::optional<QImage> XvfbServer::Screenshot(const std::string& file) const {
    const std::string command =
        "DISPLAY=" + display_ + " import -window root " + file + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    // A zero exit status is not enough: the file must also load as an image. The conversion gives
    // callers one pixel format whatever the file holds.
    QImage shot(QString::fromStdString(file));
    if (shot.isNull()) return std::nullopt;
    return shot.convertToFormat(QImage::Format_RGB32);
}

}  // namespace np::test
