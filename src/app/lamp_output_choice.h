#pragma once

#include <QString>
#include <memory>
#include <vector>

#include "output/output_settings.h"

class QSettings;

namespace np {

// What the user chose in the lamp output dialog: an outputs file or one output filled in, and
// whether frames go out at all. Kept between runs.
struct TLampOutputChoice {
    bool enabled = false;
    bool use_file = false;
    QString file;
    TOutputSettings single = [] {
        TOutputSettings s;
        s.host = "127.0.0.1";
        return s;
    }();

    // The outputs to open. Raises Error (OutputsConfigError for the file's contents) with the
    // reason when the choice cannot be used.
    std::vector<TOutputSettings> Outputs() const;

    // Under "lamps/" of the player's settings.
    static TLampOutputChoice Load(QSettings& settings);
    void Save(QSettings& settings) const;
};

// The player's own settings file (neonplay/player.ini in the user's configuration folder).
std::unique_ptr<QSettings> PlayerSettings();

}  // namespace np
