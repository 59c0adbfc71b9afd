/*
 * Runs the show server until it is interrupted. The command line and the config file are merged
 * and checked first, then the token, the lamp outputs and the sound device are settled. From these
 * it builds a player, with a box for playlists when there is a shows folder, and optionally a
 * receiver of lamp data and a sync link around that player. The web server drives the player or
 * the listening preview through one TShowControl pointer. The objects are locals that point to one
 * another, so each is declared after those it uses and is destroyed before them.
 */
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "audio/audio_player.h"
#include "audio/frame_clock.h"
#include "cli/cli_support.h"
#include "cli/config_options.h"
#include "cli/interrupt.h"
#include "cli/listen_options.h"
#include "cli/sync_options.h"
#include "core/file_io.h"
#include "output/installation_cid.h"
#include "output/outputs_config.h"
#include "box/box_clock.h"
#include "server/box_director.h"
#include "server/listen_preview.h"
#include "server/player_thread.h"
#include "server/realtime_scope.h"
#include "server/serve_urls.h"
#include "server/show_library.h"
#include "server/show_server.h"
#include "server/sync_link.h"
#include "server/terminal_qr.h"

namespace np::cli {

namespace {

// 128 random bits as hex: typed once on a phone, so no more than needed.
std::string MakeToken() {
    // Four words of 32 bits are 16 bytes, which makes 32 hex digits. system() draws from the
    // operating system's generator, not from a seeded one.
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

// Every client holds a descriptor: take all the system allows, so that the server's own caps
// decide who is served, not the limit of the shell.
void RaiseDescriptorLimit() {
    // Raises the soft limit to the hard one, which needs no privileges. When either call fails the
    // process goes on with the limit it had.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
}

// Accepts the ASCII characters from '!' to '~' without the four named ones, which is also what a
// cookie value may hold. Bytes above 127 are refused whether char is signed or not: they are then
// either negative, so below the space, or above '~'.
bool UsableToken(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token)
        if (c <= ' ' || c > '~' || c == ';' || c == ',' || c == '"' || c == '\\') return false;
    return true;
}

// Completes a message that begins with the token's source, "--token" or "NEONPLAY_TOKEN", so it
// has to start with the verb.
constexpr const char* kTokenRule =
    "must be printable, without spaces, quotes, commas or semicolons";
constexpr std::uint64_t kMaxTokenFile = 1024;

// The token of a file the user keeps private: its first line, as an editor or `echo` leaves it.
std::string ReadTokenFile(const std::string& path) {
    // The callback sees the size and refuses more than 1024 bytes, so that a wrong path to
    // something large is reported as such. A file of exactly 1024 bytes passes.
    const std::vector<std::uint8_t> bytes = ReadWholeFile(
        path, Msg::FileKindToken, 0, [&](std::span<const std::uint8_t>, std::uint64_t size) {
            if (size > kMaxTokenFile)
                throw Error(Msg::TokenFileTooLarge, {path, std::to_string(size)});
        });
    // Only line ends at the very end are dropped: "abc\r\n" gives "abc". A line break further in
    // stays and makes UsableToken refuse the file, so a second line is an error and is not
    // ignored.
    std::string token(bytes.begin(), bytes.end());
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.empty()) throw Error(Msg::TokenFileEmpty, {path});
    if (!UsableToken(token)) throw Error(Msg::TokenFileUnusable, {path});
    return token;
}

// The addresses to open the page at, with the token in them so that nobody types it, and the
// first as a QR code for a phone's camera. A token the user keeps private goes only to a
// terminal (or with --qr), never into the log that the output may be.
void PrintServingUrls(const QHostAddress& bind, std::uint16_t port, const std::string& token,
                      bool made_token, bool qr) {
    const bool terminal = isatty(STDOUT_FILENO) != 0;
    // A token made in this run is shown wherever the output goes, since the user has no other way
    // to learn it.
    const std::string shown = made_token || terminal || qr ? token : "";
    const std::vector<QHostAddress> hosts = ReachableAddresses(bind, MachineAddresses());
    for (const QHostAddress& host : hosts)
        std::cout << "neonplay-cli: serving on " << ServeUrl(host, port, shown) << "\n";
    // Needs at least one address in `hosts`, as front() of an empty vector is undefined.
    if (qr || terminal) std::cout << TerminalQrCode(ServeUrl(hosts.front(), port, shown));
    std::cout << std::flush;
}

}  // namespace

int RunServeCommand(const Args& command_line) {
    Args args;
    try {
        // A bad config file counts as wrong usage: Fail is called for its message, and its exit
        // status is replaced by kExitUsage.
        args = ApplyConfigFile(command_line, OptionsOf("serve"), {"--allow-host"});
    } catch (const Error& e) {
        Fail(e);
        return kExitUsage;
    }
    OptionParser options(args, OptionsOf("serve"));
    const std::optional<int> port = options.IntValue("--port");
    const std::optional<int> audio_offset = options.IntValue("--audio-offset");
    if (!options.ok()) return Usage(options.error());
    if (audio_offset && (*audio_offset < kMinAudioOffsetMs || *audio_offset > kMaxAudioOffsetMs))
        return Usage("--audio-offset is -1000 to 1000 (ms)");
    if (!options.positional().empty())
        return Usage("serve takes no FILE: it plays the shows of --shows DIR");
    // Port 0 is allowed and lets the system choose a free one. The addresses are therefore printed
    // with the port that Listen returns, not with this option.
    if (port && (*port < 0 || *port > 65535)) return Usage("--port must be 0 to 65535");
    TSyncChoice sync;
    if (const auto wrong = ReadSyncOptions(options, sync)) return Usage(*wrong);
    const bool listen = options.Flag("--listen");
    // Options that would have no effect without --listen are refused, so that a forgotten --listen
    // does not go unnoticed.
    if (!listen) {
        for (const std::string& name : ListenValueOptions("--bind-lamps"))
            if (options.Value(name)) return Usage(name + " goes with --listen");
        for (const std::string& name : kListenFlags)
            if (options.Flag(name)) return Usage(name + " goes with --listen");
    }
    TListenChoice choice;
    std::optional<TChannelLayout> listen_layout;
    if (listen) {
        try {
            // The receiver's address option is called --bind-lamps here because --bind is already
            // the address of the web page.
            if (const auto wrong = ReadListenOptions(options, "--bind-lamps", choice))
                return Usage(*wrong);
            listen_layout = DrawnLayout(choice);
        } catch (const Error& e) {
            return Fail(e);
        }
    }

    // Without --bind only this machine can reach the page. The same address decides further down
    // whether a token has to be made.
    QHostAddress bind(QHostAddress::LocalHost);
    if (const auto text = options.Value("--bind")) {
        // setAddress reads only numeric addresses and looks up no names, so this one name is
        // handled by hand.
        if (*text == "localhost") {
            bind = QHostAddress(QHostAddress::LocalHost);
        } else if (!bind.setAddress(QString::fromStdString(*text))) {
            return Usage("--bind needs an IP address, not '" + *text + "'");
        }
    }
    std::vector<std::string> allowed_hosts;
    for (const std::string& list : options.Values("--allow-host"))
        for (const QString& name : QString::fromStdString(list).split(',')) {
            // Repeated options and comma lists add up: "a.lan, b.lan" followed by "c.lan" gives
            // three names, with the spaces trimmed off before the check.
            allowed_hosts.push_back(name.trimmed().toStdString());
            if (!THostPolicy::IsAllowableName(allowed_hosts.back()))
                return Usage("--allow-host needs host names or IP addresses, not '" +
                             allowed_hosts.back() + "'");
        }
    if (options.Value("--token") && options.Value("--token-file"))
        return Usage("give --token or --token-file, not both");
    std::string token;
    // The token given in the options goes before the environment, which is looked at only when
    // neither option is there. An empty --token is an error, while an empty NEONPLAY_TOKEN counts
    // as not set.
    if (const auto given = options.Value("--token")) {
        token = *given;
        if (!UsableToken(token)) return Usage(std::string("--token ") + kTokenRule);
        std::cerr << "neonplay-cli: --token shows the token to every user of this machine in the "
                     "process list; --token-file FILE or NEONPLAY_TOKEN keep it private\n";
    } else if (const auto file = options.Value("--token-file")) {
        try {
            token = ReadTokenFile(*file);
        } catch (const std::exception& e) {
            return Fail(e);
        }
    } else if (const char* env = std::getenv("NEONPLAY_TOKEN"); env && *env) {
        token = env;
        if (!UsableToken(token)) {
            std::cerr << "neonplay-cli: NEONPLAY_TOKEN " << kTokenRule << "\n";
            return kExitFailed;
        }
    }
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
    // `role` is empty without --sync and then compares unequal to Remote, so this asks for a
    // folder only when the remote role was chosen.
    if (sync.role == TSyncRole::Remote && shows.isEmpty())
        return Usage("--sync remote plays the shows of --shows DIR");
    std::vector<TOutputSettings> outputs;
    const auto resolver = std::make_shared<THostResolver>();
    if (const auto file = options.Value("--outputs")) {
        std::vector<std::string> unanswered;
        try {
            // Hosts that do not answer are collected and reported, and do not stop the start;
            // errors in the file itself do.
            outputs =
                ReadOutputsConfig(*file, {.resolver = resolver.get(), .unanswered = &unanswered});
        } catch (const Error& e) {
            return Fail(e);
        }
        for (const std::string& host : unanswered)
            std::cerr << "neonplay-cli: " << *file << ": " << host
                      << "; its frames are skipped until it answers\n";
    }

    // The CID is read now, once, so that a word about its file comes at the start.
    InstallationCidFor(outputs);
    if (const std::string note = TakeInstallationCidNote(); !note.empty())
        std::cerr << "neonplay-cli: " << note << "\n";

    // The shows' music; without a sound device they play on their timer.
    const std::string device = options.Value("--audio-device").value_or("");
    std::unique_ptr<TAudioPlayer> audio;
    if (device != kNoSoundDevice) {
        try {
            audio = std::make_unique<TAudioPlayer>(device);
        } catch (const Error& e) {
            return Fail(e);
        }
        // A device that is not available is only reported and still handed to the player. An Error
        // from the constructor ends the command, and kNoSoundDevice leaves `audio` null.
        if (!audio->Available())
            std::cerr << "neonplay-cli: "
                      << Format(Msg::NoSoundServer, Language::English, {audio->LastError()})
                      << "\n";
    }

    const TShowLoader loader = [](TShowDocument& doc, const std::string& path) {
        LoadShow(doc, path);
    };
    TShowLibrary library(shows, DescribeShow);
    // The show box: the playlists and the schedule of the shows folder, and where it was.
    TSystemBoxClock box_clock;
    std::unique_ptr<TBoxDirector> box;
    if (!shows.isEmpty()) {
        const std::string folder = shows.toStdString();
        // The state lies in the shows folder unless --state says otherwise: /srv/shows gives
        // /srv/shows/.neonplay-state.json.
        const std::string state =
            options.Value("--state").value_or(folder + "/.neonplay-state.json");
        box = std::make_unique<TBoxDirector>(folder, box_clock, state);
        if (const auto name = options.Value("--playlist")) {
            try {
                // Runs before the player exists and before SetWake, so the choice is already in
                // the box when the player is given it.
                box->StartPlaylist(*name);
            } catch (const Error& e) {
                return Fail(e);
            }
        }
    } else if (options.Value("--playlist") || options.Value("--state")) {
        return Usage("--playlist and --state go with --shows DIR");
    }
    // Has to be read here, because `outputs` is moved into the player below and says nothing
    // reliable afterwards.
    const bool has_outputs = !outputs.empty();
    std::optional<TPlayerThread> player;
    {
        // Ends as soon as the player is constructed, so the receiver, the sync link and the web
        // server are set up outside it.
        const TRealTimeScope frame_clock;
        player.emplace(std::move(outputs), loader, resolver, std::move(audio),
                       audio_offset.value_or(0), box.get());
    }
    if (box) {
        // The callback holds a reference to `player`, so it can be set only once the player is
        // there.
        box->SetWake([&player] { player->RequestDecision(); });
        // Outputs that were switched off in the saved state stay off after a restart.
        if (has_outputs && !box->SavedState().outputs_on) player->SetOutputsEnabled(false);
    }
    std::unique_ptr<TLampReceiver> receiver;
    std::unique_ptr<TListenPreview> listen_preview;
    // The server sees only this pointer: the player itself, or with --listen the preview that
    // wraps it.
    TShowControl* control = &*player;
    if (listen) {
        try {
            receiver = std::make_unique<TLampReceiver>(choice.settings);
        } catch (const Error& e) {
            return Fail(e);
        }
        for (const std::string& note : receiver->Notes())
            std::cerr << "neonplay-cli: " << note << "\n";
        // The layout was filled under the same `listen` flag above, so it holds a value here; it
        // is moved out and must not be used again.
        listen_preview =
            std::make_unique<TListenPreview>(*player, *receiver, std::move(*listen_layout));
        control = listen_preview.get();
        // Each protocol is listed with its port, and one whose port is 0 is left out.
        std::cout << "neonplay-cli: receiving lamp data on";
        for (const TLampProtocol protocol :
             {TLampProtocol::E131, TLampProtocol::ArtNet, TLampProtocol::Ddp})
            if (const std::uint16_t at = receiver->Port(protocol))
                std::cout << " " << ProtocolName(protocol) << " " << at;
        std::cout << std::endl;
    }
    std::unique_ptr<TSyncLink> sync_link;
    if (sync.role) {
        try {
            if (*sync.role == TSyncRole::Master) {
                // Printed before the link is made, because the destinations are moved into it by
                // the next statement.
                std::cout << "neonplay-cli: sync master, sending to "
                          << sync.destinations.description << std::endl;
                sync_link = TSyncLink::Master(*player, std::move(sync.destinations));
            } else {
                sync_link = TSyncLink::Remote(*player, library, sync.remote);
                // Printed after the link is made, as the port is asked of the link itself.
                std::cout << "neonplay-cli: sync remote, receiving on port " << sync_link->Port()
                          << std::endl;
            }
        } catch (const Error& e) {
            return Fail(e);
        }
        for (const std::string& note : sync_link->Notes())
            std::cerr << "neonplay-cli: " << note << "\n";
    }
    // Done before the server listens, so that the first clients already fall under the raised
    // limit.
    RaiseDescriptorLimit();
    TShowServer server(*control, library, TRequestPolicy(THostPolicy(allowed_hosts), token),
                       box.get());
    // The cast loses nothing, as the port was checked to be 0 to 65535. Without --port it is 8080.
    const quint16 listening = server.Listen(bind, quint16(port.value_or(8080)));
    PrintServingUrls(bind, listening, token, made_token, options.Flag("--qr"));
    // Printed by itself as well, for typing it in by hand. A token the user supplied is not
    // repeated.
    if (made_token) std::cout << "neonplay-cli: token " << token << std::endl;
    CatchInterrupts();
    // The event loop does not look at the interrupt flag by itself, so a timer does, and Ctrl+C
    // takes effect within about 100 ms. The timer and exec() need a QCoreApplication that the
    // caller has already created.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [] {
        if (Interrupted()) QCoreApplication::quit();
    });
    watch.start(100);
    QCoreApplication::exec();
    return InterruptExitStatus();
}

}  // namespace np::cli
