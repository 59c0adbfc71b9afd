// neonplay-cli: the player's show, render and export work without a window.
#include <QCoreApplication>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <memory>
#include <string>

#include "cli/cli_support.h"
#include "cli/commands.h"
#include "core/allocator.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const np::cli::Args&);
    // Needs the GUI application (a platform plugin, its fonts and screen): the demo's texts,
    // the server's pictures. Reading, drawing and exporting shows on images needs none, and its
    // start and exit cost more than the rest of a small command or a quick export.
    bool gui;
};

constexpr Command kCommands[] = {
    {"info", np::cli::RunInfoCommand, false},    {"render", np::cli::RunRenderCommand, false},
    {"demo", np::cli::RunDemoCommand, true},     {"export", np::cli::RunExportCommand, false},
    {"play", np::cli::RunPlayCommand, true},     {"serve", np::cli::RunServeCommand, true},
    {"listen", np::cli::RunListenCommand, true}, {"test", np::cli::RunTestCommand, true},
};

std::unique_ptr<QCoreApplication> MakeApplication(bool gui, int& argc, char** argv) {
    if (gui) return std::make_unique<QGuiApplication>(argc, argv);
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Qt's notices about the runtime folder are noise on a headless tool; the rest is kept.
void QuietMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtDebugMsg || type == QtInfoMsg) return;
    if (message.startsWith("QStandardPaths:")) return;
    std::cerr << message.toStdString() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    np::TuneAllocator();
    // The commands that make a GUI application never show a window.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Taken before Qt looks at the command line, which it may edit.
    const std::string name = argc >= 2 ? argv[1] : "";
    const np::cli::Args args(argv + std::min(argc, 2), argv + argc);
    qInstallMessageHandler(QuietMessages);
    // Answered before the GUI application: it loads a platform plugin and its fonts.
    if (name == "--help" || name == "-h") {
        std::cout << np::cli::UsageText();
        return np::cli::kExitOk;
    }
    if (name == "--version") {
        std::cout << "neonplay-cli " NEONPLAY_VERSION "\n";
        return np::cli::kExitOk;
    }
    if (name.empty()) return np::cli::Usage("no command given");
    for (const Command& command : kCommands) {
        if (name != command.name) continue;
        const std::unique_ptr<QCoreApplication> app = MakeApplication(command.gui, argc, argv);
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
