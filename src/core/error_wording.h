#pragma once

// How the window and the page word an error: one Chinese sentence for each error a reader or
// writer raises, with the reader's own words (English field names, offsets, the system's
// reason) kept after it in brackets where they have no Chinese.
#include <exception>
#include <string>

namespace np {

std::string ChineseErrorText(const std::exception& error);

}  // namespace np
