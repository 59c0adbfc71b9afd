#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace np {

// What `neonplay [--fullscreen] [--loop] [--frame N] [--interval MS] [FILE]` asks for.
struct TPlayerOptions {
    bool full_screen = false;
    bool loop = false;
    std::optional<int> frame;     // 1-based frame to start at
    std::optional<int> interval;  // ms per tick, 20 … 1000
    QString file;                 // empty: start without a show
};

struct TPlayerCommandLine {
    enum class TAction { Run, Help, Version, UsageError };
    TAction action = TAction::Run;
    TPlayerOptions options;
    QString error;  // for UsageError: one line, without the program name
};

inline constexpr int kMinInterval = 20;
inline constexpr int kMaxInterval = 1000;

// Parses the arguments after the program name. Options take their value as the next argument
// or after "="; "--" ends the options.
TPlayerCommandLine ParsePlayerCommandLine(const QStringList& arguments);

QString PlayerHelpText();
QString PlayerVersionText();

}  // namespace np
