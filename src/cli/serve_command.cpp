#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>
#include <iostream>
#include <optional>

#include "cli/cli_support.h"
#include "cli/interrupt.h"
#include "output/outputs_config.h"
#include "server/player_thread.h"
#include "server/realtime_scope.h"
#include "server/show_library.h"
#include "server/show_server.h"

namespace np::cli {

namespace {

// 128 random bits as hex: typed once on a phone, so no more than needed.
std::string MakeToken() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

bool UsableToken(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token)
        if (c <= ' ' || c > '~' || c == ';' || c == ',' || c == '"' || c == '\\') return false;
    return true;
}

}  // namespace

int RunServeCommand(const Args& args) {
    OptionParser options(args, {"--shows", "--outputs", "--bind", "--port", "--token"}, {});
    const std::optional<int> port = options.IntValue("--port");
    if (!options.ok()) return Usage(options.error());
    if (!options.positional().empty())
        return Usage("serve takes no FILE: it plays the shows of --shows DIR");
    if (port && (*port < 0 || *port > 65535)) return Usage("--port must be 0 to 65535");

    QHostAddress bind(QHostAddress::LocalHost);
    if (const auto text = options.Value("--bind")) {
        if (*text == "localhost") {
            bind = QHostAddress(QHostAddress::LocalHost);
        } else if (!bind.setAddress(QString::fromStdString(*text))) {
            return Usage("--bind needs an IP address, not '" + *text + "'");
        }
    }
    std::string token = options.Value("--token").value_or("");
    if (options.Value("--token") && !UsableToken(token))
        return Usage("--token must be printable, without spaces, quotes, commas or semicolons");
    const bool made_token = token.empty() && !IsLoopback(bind);
    if (made_token) token = MakeToken();

    QString shows;
    if (const auto dir = options.Value("--shows")) {
        shows = QString::fromStdString(*dir);
        if (!QFileInfo(shows).isDir()) {
            std::cerr << "neonplay-cli: the shows folder '" << *dir << "' does not exist\n";
            return kExitFailed;
        }
    }
    std::vector<TOutputSettings> outputs;
    if (const auto file = options.Value("--outputs")) {
        try {
            outputs = ReadOutputsConfig(*file);
        } catch (const Error& e) {
            std::cerr << "neonplay-cli: " << e.what() << "\n";
            return kExitFailed;
        }
    }

    const TShowLoader loader = [](TShowDocument& doc, const std::string& path) {
        LoadShow(doc, path);
    };
    TShowLibrary library(shows, DescribeShow);
    std::optional<TPlayerThread> player;
    {
        const TRealTimeScope frame_clock;
        player.emplace(std::move(outputs), loader);
    }
    TShowServer server(*player, library, token);
    const quint16 listening = server.Listen(bind, quint16(port.value_or(8080)));
    const QString host = bind.protocol() == QAbstractSocket::IPv6Protocol
                             ? '[' + bind.toString() + ']'
                             : bind.toString();
    std::cout << "neonplay-cli: serving on http://" << host.toStdString() << ":" << listening << "/"
              << std::endl;
    if (made_token) std::cout << "neonplay-cli: token " << token << std::endl;

    // Qt warns on every WebSocket asked for at a wrong address: a client's fault, not news.
    QLoggingCategory::setFilterRules("qt.httpserver.warning=false");
    CatchInterrupts();
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (Interrupted()) QCoreApplication::quit();
    });
    watch.start(100);
    QCoreApplication::exec();
    return InterruptExitStatus();
}

}  // namespace np::cli
