/*
 * Turns the outputs' running counters into log lines, one when an output starts to fail and one
 * when it works again. It compares each look with the one before, so a lasting fault is not logged
 * again.
 */
#include "server/output_watch.h"

namespace np {

std::vector<std::string> TOutputWatch::Look(const std::vector<TOutputStatus>& outputs) {
    std::vector<std::string> lines;
    // Other outputs (another show's): all are new.
    if (seen_.size() != outputs.size()) seen_.assign(outputs.size(), {});
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const TOutputCounters& c = outputs[i].counters;
        TSeen& seen = seen_[i];
        // The counts restart at 0 for a different output, so errors it has already counted are
        // taken as new.
        if (seen.name != outputs[i].description) seen = {outputs[i].description, 0, 0, false};
        const bool new_errors = c.send_errors > seen.errors;
        const std::string lookup = c.LookupError(Language::English);
        if (!seen.failing && (new_errors || !lookup.empty())) {
            seen.failing = true;
            lines.push_back(
                Format(Msg::LogOutputFailing, Language::English,
                       {seen.name, lookup.empty() ? c.LastError(Language::English) : lookup}));
        } else if (seen.failing && !new_errors && lookup.empty() && c.frames > seen.frames) {
            // Recovery needs a frame sent since the last look, so an idle output stays failing.
            // Errors going from 2 to 3 log a failure, 3 to 5 nothing, and 5 to 5 with more frames
            // and no lookup error a recovery.
            seen.failing = false;
            lines.push_back(Format(Msg::LogOutputRecovered, Language::English, {seen.name}));
        }
        seen.frames = c.frames;
        seen.errors = c.send_errors;
    }
    return lines;
}

}  // namespace np
