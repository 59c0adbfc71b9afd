#pragma once

#include <string>

namespace np {

// One line on standard error for each change of state of the box (a show starting or ending,
// a playlist entry, a schedule decision, an output failing or recovering), after the local
// time, so that the journal or a terminal shows what happened when.
void LogEvent(const std::string& line);

}  // namespace np
