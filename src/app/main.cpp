#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <cstdio>
#include <exception>

#include "app/avi_video_mode.h"
#include "app/command_line.h"
#include "app/look.h"
#include "app/main_window.h"
#include "app/player_memory.h"
#include "core/allocator.h"

namespace {

// Errors that escape an event handler reach the window's handler instead of ending the program.
class TNeonplayApplication : public QApplication {
  public:
    using QApplication::QApplication;
    np::TMainFrm* main_window = nullptr;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            if (main_window) main_window->ApplicationEvents1Exception(e);
        } catch (...) {
            if (main_window) main_window->ApplicationEvents1Exception(std::runtime_error("?"));
        }
        return false;
    }
};

}  // namespace

int main(int argc, char** argv) {
    np::TuneAllocator();
    // Help, the version and wrong usage need no window, nor a display to put one on.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const np::TPlayerCommandLine command_line = np::ParsePlayerCommandLine(arguments);
    using TAction = np::TPlayerCommandLine::TAction;
    switch (command_line.action) {
        case TAction::Help:
            std::fputs(np::PlayerHelpText().toLocal8Bit().constData(), stdout);
            return 0;
        case TAction::Version:
            std::fputs(np::PlayerVersionText().toLocal8Bit().constData(), stdout);
            return 0;
        case TAction::UsageError:
            std::fprintf(stderr, "neonplay: %s (try neonplay --help)\n",
                         command_line.error.toLocal8Bit().constData());
            return 2;
        case TAction::Run:
            break;
    }
    // Our options are ours alone: Qt sees only the program name.
    int qt_argc = 1;
    TNeonplayApplication app(qt_argc, argv);
    QApplication::setApplicationName(np::kApplicationTitle);
    np::ApplyNeonplayLook(app);
    // Every text of the player is Chinese; the toolkit's own dialogs follow when Qt's
    // translations are installed.
    QTranslator qt_texts;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (qt_texts.load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), translations) ||
        qt_texts.load(chinese, QStringLiteral("qt"), QStringLiteral("_"), translations))
        QApplication::installTranslator(&qt_texts);

    np::TMainFrm window;
    app.main_window = &window;
    window.InstallVideoMode(np::MakeAviVideoMode(window.Panel5));
    // The user's last choices first: the command line goes over them.
    QSettings settings(QStringLiteral("neonplay"), QStringLiteral("neonplay"));
    window.ApplyMemory(np::LoadPlayerMemory(settings));
    window.FormCreate(command_line.options);
    window.show();
    const int status = QApplication::exec();
    np::SavePlayerMemory(settings, window.Memory());
    app.main_window = nullptr;
    return status;
}
