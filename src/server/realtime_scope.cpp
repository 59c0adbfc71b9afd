#include "server/realtime_scope.h"

#include <pthread.h>

namespace np {

TRealTimeScope::TRealTimeScope() {
    if (pthread_getschedparam(pthread_self(), &old_policy_, &old_param_) != 0) return;
    sched_param param{};
    param.sched_priority = 10;  // above ordinary work, far below the kernel's own threads
    active_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

TRealTimeScope::~TRealTimeScope() {
    if (active_) pthread_setschedparam(pthread_self(), old_policy_, &old_param_);
}

}  // namespace np
