#pragma once

#include <sched.h>

namespace np {

// While it lives, threads that the current thread starts get a low real-time priority, where
// the system allows it (otherwise nothing changes); the current thread itself gets its own
// policy back when the scope ends. The show's frame clock and the lamp sender are started in
// one, so that a busy machine does not make frames late, while requests stay ordinary work.
class TRealTimeScope {
  public:
    TRealTimeScope();
    ~TRealTimeScope();
    TRealTimeScope(const TRealTimeScope&) = delete;
    TRealTimeScope& operator=(const TRealTimeScope&) = delete;

    bool active() const { return active_; }

  private:
    bool active_ = false;
    int old_policy_ = SCHED_OTHER;
    sched_param old_param_{};
};

}  // namespace np
