// neonplay-cli: the player's show, render and export work without a window.
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/allocator.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const np::cli::Args&);
};

constexpr Command kCommands[] = {
    {"info", np::cli::RunInfoCommand},     {"render", np::cli::RunRenderCommand},
    {"demo", np::cli::RunDemoCommand},     {"export", np::cli::RunExportCommand},
    {"play", np::cli::RunPlayCommand},     {"serve", np::cli::RunServeCommand},
    {"listen", np::cli::RunListenCommand}, {"test", np::cli::RunTestCommand},
};

// Qt's notices about the runtime folder are noise on a headless tool; the rest is kept.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith("QStandardPaths:")) return;
    std::cerr << message.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    np::TuneAllocator();
    // Fonts and image codecs need a GUI application; no window is ever shown.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Taken before Qt looks at the command line, which it may edit.
    const std::string name = argc >= 2 ? argv[1] : "";
    const np::cli::Args args(argv + std::min(argc, 2), argv + argc);
    qInstallMessageHandler(QuietMessages);
    QGuiApplication app(argc, argv);
    if (name.empty()) return np::cli::Usage("no command given");
    if (name == "--help" || name == "-h") {
        std::cout << np::cli::UsageText();
        return np::cli::kExitOk;
    }
    if (name == "--version") {
        std::cout << "neonplay-cli " NEONPLAY_VERSION "\n";
        return np::cli::kExitOk;
    }
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        np::cli::SetUsageCommand(name);
        if (np::cli::AsksForHelp(args)) {
            std::cout << np::cli::UsageText(name);
            return np::cli::kExitOk;
        }
        try {
            return command.run(args);
        } catch (const std::exception& e) {
            return np::cli::Fail(e);
        }
    }
    return np::cli::Usage("unknown command '" + name + "'");
}
