#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace np {

// Every error of the program derives from Error. what() is the text the user sees; where the
// system has its own words for a failure, those are the text.
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text) {}
};

class IntegerOverflowError : public Error {
  public:
    IntegerOverflowError() : Error("Integer overflow") {}
};

class RangeError : public Error {
  public:
    RangeError() : Error("Range check error") {}
};

class InvalidFloatError : public Error {
  public:
    InvalidFloatError() : Error("Invalid floating point operation") {}
};

class OutOfMemoryError : public Error {
  public:
    OutOfMemoryError() : Error("Out of memory") {}
};

// An index outside 0 .. Count - 1 of a list.
class ListIndexError : public Error {
  public:
    explicit ListIndexError(std::int64_t index)
        : Error("List index out of bounds (" + std::to_string(index) + ")") {}
};

// Data that ends before a field or a block it must hold.
class TruncatedDataError : public Error {
  public:
    TruncatedDataError(const std::string& what, std::int64_t offset, std::int64_t needed,
                       std::int64_t available);
    std::int64_t offset() const { return offset_; }

  private:
    std::int64_t offset_;
};

// Data that is present but cannot be right (a damaged stream, an impossible size, ...).
class CorruptDataError : public Error {
  public:
    explicit CorruptDataError(const std::string& text) : Error(text) {}
};

// A file that is not of the kind its reader expects. Text and caption are the reader's own
// message box texts; the error icon is shown only where the reader asks for it.
class WrongFormatError : public Error {
  public:
    WrongFormatError(const std::string& text, const std::string& caption, bool error_icon)
        : Error(text), caption_(caption), error_icon_(error_icon) {}
    const std::string& caption() const { return caption_; }
    bool error_icon() const { return error_icon_; }

  private:
    std::string caption_;
    bool error_icon_;
};

// A file that cannot be opened, read or written; code() is the errno value, where known.
class FileError : public Error {
  public:
    explicit FileError(const std::string& text, int code = 0) : Error(text), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

}  // namespace np
