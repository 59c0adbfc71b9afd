#pragma once

#include <string>
#include <vector>

#include "output/lamp_sender.h"

namespace np {

// Tells when an output starts failing (sends fail, or its host has no address) and when it
// works again (frames go out without a new failure), one log line each, from the counters
// looked at now and then.
class TOutputWatch {
  public:
    // The lines (English) for what changed since the last look.
    std::vector<std::string> Look(const std::vector<TOutputStatus>& outputs);

  private:
    struct TSeen {
        std::string name;
        std::uint64_t frames = 0, errors = 0;
        bool failing = false;
    };
    std::vector<TSeen> seen_;
};

}  // namespace np
