/*
 * Turns the player's arguments into an action with options, and supplies the help and version
 * texts. The parser walks the list once from left to right and stops at the first help, version or
 * error, so later arguments are not looked at. Options read before that point stay in the result,
 * so a caller has to look at the action first.
 */
#include "app/command_line.h"

namespace np {
namespace {

// Base 10 is fixed, so "010" is ten and "0x10" fails. Empty text, trailing letters and values
// outside int give nullopt.
std::optional<int> WholeNumber(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

TPlayerCommandLine ParsePlayerCommandLine(const QStringList& arguments) {
    TPlayerCommandLine out;
    // Returns a copy of the result, so that one return statement both records the error and ends
    // the parse.
    auto fail = [&out](const QString& text) {
        out.action = TPlayerCommandLine::TAction::UsageError;
        out.error = text;
        return out;
    };
    bool options_end = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // A lone "-" counts as a file name, and after "--" so does anything that starts with a
        // dash.
        const bool is_option = !options_end && a.startsWith(QLatin1Char('-')) && a.size() > 1;
        if (!is_option) {
            if (!out.options.file.isEmpty())
                return fail(QStringLiteral("only one FILE can be given"));
            out.options.file = a;
            continue;
        }
        if (a == QLatin1String("--")) {
            options_end = true;
            continue;
        }
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out.action = TPlayerCommandLine::TAction::Help;
            return out;
        }
        if (a == QLatin1String("--version")) {
            out.action = TPlayerCommandLine::TAction::Version;
            return out;
        }
        if (a == QLatin1String("--fullscreen")) {
            out.options.full_screen = true;
            continue;
        }
        if (a == QLatin1String("--loop")) {
            out.options.loop = true;
            continue;
        }
        // Without "=" this is the whole argument. A flag given a value, such as --loop=1, matches
        // none of the tests above and is refused here as unknown.
        const QString name = a.section(QLatin1Char('='), 0, 0);
        if (name != QLatin1String("--frame") && name != QLatin1String("--interval"))
            return fail(QStringLiteral("unknown option %1").arg(name));
        QString value;
        if (a.contains(QLatin1Char('='))) {
            // Takes everything after the first "=", so "--frame=1=2" yields "1=2" and fails as a
            // number. "--frame=" yields empty text and fails the same way.
            value = a.section(QLatin1Char('='), 1);
        } else if (i + 1 < arguments.size()) {
            // Moving i on keeps the value from being read again as FILE. A leading dash is
            // accepted here, so "--frame -5" gets as far as the range check.
            value = arguments[++i];
        } else {
            return fail(QStringLiteral("option %1 needs a value").arg(name));
        }
        const std::optional<int> number = WholeNumber(value);
        if (!number)
            return fail(
                QStringLiteral("option %1 needs a whole number, not '%2'").arg(name, value));
        if (name == QLatin1String("--frame")) {
            if (*number < 1) return fail(QStringLiteral("--frame counts from 1"));
            out.options.frame = *number;
        } else {
            // Both limits are allowed: 20 and 1000 pass, 19 and 1001 do not.
            if (*number < kMinInterval || *number > kMaxInterval)
                return fail(QStringLiteral("--interval is %1 to %2 ms")
                                .arg(kMinInterval)
                                .arg(kMaxInterval));
            out.options.interval = *number;
        }
    }
    return out;
}

QString PlayerHelpText() {
    return QStringLiteral(
        "usage: neonplay [--fullscreen] [--loop] [--frame N] [--interval MS] [FILE]\n"
        "\n"
        "Plays a grid show (.pxg), a scene show (.pxa) or an AVI video. FILE is opened by what\n"
        "it holds, whatever its name.\n"
        "\n"
        "  --fullscreen   start full screen\n"
        "  --loop         play the show over and over\n"
        "  --frame N      start at frame N (1 is the first)\n"
        "  --interval MS  time between frames, 20 to 1000 ms (in steps of 10)\n"
        "  -h, --help     show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "Keys: Space play/stop, Left/Right one frame, Shift+Left/Right ten frames,\n"
        "Home/End first/last frame, F11 or Enter full screen, +/- faster/slower, L loop,\n"
        "1 to 8 the multiplier, Ctrl+E export, Ctrl+O open.\n");
}

QString PlayerVersionText() {
    // NEONPLAY_VERSION must be a string literal, because it is joined to its neighbours at compile
    // time.
    return QStringLiteral("neonplay " NEONPLAY_VERSION "\n");
}

}  // namespace np
