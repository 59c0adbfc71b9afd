#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <exception>

#include "app/avi_video_mode.h"
#include "app/look.h"
#include "app/main_window.h"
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
    TNeonplayApplication app(argc, argv);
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
    window.FormCreate(QApplication::arguments().mid(1));
    window.show();
    const int status = QApplication::exec();
    app.main_window = nullptr;
    return status;
}
