#pragma once

#include <exception>
#include <new>

#include "core/errors.h"

namespace np {

// The last-resort error handler of the window's commands.
class TCommandFailure {
  public:
    virtual ~TCommandFailure() = default;
    virtual void ApplicationEvents1Exception(const std::exception& error) = 0;
};

// Runs a command; errors go to the handler instead of out of the event loop.
template <class F>
void Guard(TCommandFailure& failure, F&& command) {
    try {
        command();
    } catch (const std::bad_alloc&) {
        failure.ApplicationEvents1Exception(OutOfMemoryError());
    } catch (const std::exception& e) {
        failure.ApplicationEvents1Exception(e);
    }
}

}  // namespace np
