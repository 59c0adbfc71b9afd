#include "core/errors.h"

namespace np {

TruncatedDataError::TruncatedDataError(const std::string& what, std::int64_t offset,
                                       std::int64_t needed, std::int64_t available)
    : Error("Data ends early: " + what + " at offset " + std::to_string(offset) + " needs " +
            std::to_string(needed) + " bytes, " + std::to_string(available) + " left"),
      offset_(offset) {}

}  // namespace np
