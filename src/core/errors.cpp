/*
 * Puts together the words that errors show. An Error rebuilds its full text whenever context is
 * added, so what() has a finished string to return, and ErrorText picks the words for an exception
 * by its dynamic type.
 */
#include "core/errors.h"

#include <new>
#include <system_error>

namespace np {

// For the wider place, added as an error travels outwards: "shape 17" goes ahead of a "point count
// -1" already there.
void Error::AddContextFront(const std::string& part) {
    context_.insert(context_.begin(), part);
    Compose();
}

void Error::AddContextBack(const std::string& part) {
    context_.push_back(part);
    Compose();
}

// Starts again from text_, so brackets never nest. Pointers from an earlier what() may no longer
// be valid.
void Error::Compose() {
    full_ = text_ + " (";
    for (std::size_t i = 0; i < context_.size(); ++i) full_ += (i ? ", " : "") + context_[i];
    full_ += ")";
}

std::string GroupedNumber(std::int64_t value) {
    const std::string digits = std::to_string(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    std::string out = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: -1234567 gives
        // -1,234,567. Testing i > sign stops -123 from becoming -,123.
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TruncatedDataError::TruncatedDataError(const std::string& what, std::int64_t offset,
                                       std::int64_t needed, std::int64_t available)
    : Error("Data ends early: " + what + " at offset " + std::to_string(offset) + " needs " +
            std::to_string(needed) + " bytes, " + std::to_string(available) + " left"),
      offset_(offset) {}

std::string ErrorText(const std::exception& error) {
    if (dynamic_cast<const Error*>(&error)) return error.what();
    if (dynamic_cast<const std::bad_alloc*>(&error)) return OutOfMemoryError().what();
    // The code's message alone leaves out whatever prefix the thrower put into what().
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    // A size beyond what a container can hold, or an index outside one: data the readers
    // should have refused. Said in words; the library's text names its own functions.
    if (dynamic_cast<const std::length_error*>(&error))
        return "A size too large to be held in memory";
    if (dynamic_cast<const std::out_of_range*>(&error)) return RangeError().what();
    return std::string("Unexpected error (") + error.what() + ")";
}

}  // namespace np
