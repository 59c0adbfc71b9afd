#pragma once

// Running the real player in a private X server, for the tests that look at its window.
#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace np::test {

bool OnPath(const std::string& program);

// Output of a shell command without its trailing blanks, or nothing when it failed.
std::optional<std::string> Shell(const std::string& command);

// A process that is terminated and reaped with the object. Its output goes to `log`.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                 const std::string& log = "/dev/null");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool running() const;
    // What the process wrote so far (empty for the null device).
    std::string Output() const;

  private:
    pid_t pid_ = -1;
    std::string log_;
};

// An Xvfb server on a display no other server uses, taking clients, ended with the object.
class XvfbServer {
  public:
    static constexpr QSize kScreen{1280, 800};

    // Nothing when Xvfb, xdotool or ImageMagick's import is missing or the server does not
    // come up; `why` then says which.
    static std::unique_ptr<XvfbServer> Start(int first_display, std::string* why = nullptr);

    const std::string& display() const { return display_; }
    // Environment for a Qt program that is to show its windows on this server.
    std::vector<std::string> ClientEnvironment() const;
    std::optional<QImage> Screenshot(const std::string& file) const;

  private:
    XvfbServer(std::string display, std::unique_ptr<ChildProcess> process);
    std::string display_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace np::test
