/*
 * Words an export's progress from a start time and frame counts, and holds the texts back to about
 * five a second.
 */
#include "export/export_speed.h"

#include <cstdio>

namespace np {

std::string TExportSpeed::Text(std::int64_t done, std::int64_t total, Language language,
                               Clock::time_point now) const {
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const double fps = seconds > 0 ? double(done) / seconds : 0;
    // Adding 0.5 rounds to whole seconds: 120 of 300 frames in 2 s are 60 fps, and the 180 left
    // take 3 s, shown as 0:03.
    const auto left = std::int64_t(fps > 0 ? double(total - done) / fps + 0.5 : 0);
    char rate[32], time_left[32];
    std::snprintf(rate, sizeof rate, "%.1f", fps);
    std::snprintf(time_left, sizeof time_left, "%lld:%02lld", (long long)(left / 60),
                  (long long)(left % 60));
    return Format(Msg::ExportFigures, language,
                  {std::to_string(done), std::to_string(total), rate, time_left});
}

std::optional<std::string> TExportSpeed::Due(std::int64_t done, std::int64_t total,
                                             Language language, Clock::time_point now) {
    // The 200 ms run from the last text given, not the last call; the first call and the final
    // frame pass at once.
    if (done < total && last_ && now - *last_ < std::chrono::milliseconds(200)) return {};
    last_ = now;
    return Text(done, total, language, now);
}

}  // namespace np
