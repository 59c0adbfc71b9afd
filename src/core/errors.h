#pragma once

#include <cerrno>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace np {

// Every error of the program derives from Error. what() is the text the user sees; where the
// system has its own words for a failure, those are the text. Readers add where the error was
// met ("shape 17 of layer 1", "body offset 1,234"); it follows the text in brackets, so the text
// itself stays first: "Range check error (shape 17 of layer 1, body offset 1,234)".
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
    const char* what() const noexcept override {
        return full_.empty() ? text_.c_str() : full_.c_str();
    }
    // The text without the context.
    const std::string& text() const { return text_; }
    void AddContextFront(const std::string& part);
    void AddContextBack(const std::string& part);

  private:
    void Compose();
    std::string text_;
    std::vector<std::string> context_;
    std::string full_;
};

// 1234567 as "1,234,567": offsets and counts in messages are read by people.
std::string GroupedNumber(std::int64_t value);

class IntegerOverflowError : public Error {
  public:
    IntegerOverflowError() : Error("Integer overflow") {}
};

class RangeError : public Error {
  public:
    RangeError() : Error("Range check error") {}
    // The field whose value is out of range, named in the context: "point count -1".
    RangeError(const std::string& field, std::int64_t value) : RangeError() {
        AddContextBack(field + " " + std::to_string(value));
    }
};

// More of something (points, shapes) in one figure or one scene than can be drawn within the
// program's memory and time budget: "Too many points: a figure has 10,000,000, at most 50,000
// can be drawn".
class OverBudgetError : public Error {
  public:
    OverBudgetError(const std::string& things, const std::string& owner, std::int64_t count,
                    std::int64_t limit)
        : Error("Too many " + things + ": " + owner + " has " + GroupedNumber(count) +
                ", at most " + GroupedNumber(limit) + " can be drawn") {}
    // More than can be held in memory, the figures named by the caller.
    explicit OverBudgetError(const std::string& text) : Error(text) {}
};

// A figure the rasteriser gives up on: it would be left out of the frame.
class CannotDrawError : public Error {
  public:
    CannotDrawError() : Error("A figure is too complex to draw") {}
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

// A file that cannot be written because its folder is on a read-only disk. The front ends say
// so in their own words from path() and folder(); what() is the English sentence.
class ReadOnlyFolderError : public FileError {
  public:
    ReadOnlyFolderError(const std::string& path, const std::string& folder)
        : FileError("Cannot write '" + path + "': the folder '" + folder + "' is read-only.",
                    EROFS),
          path_(path),
          folder_(folder) {}
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string path_;
    std::string folder_;
};

// The words a user sees for any error: what() of our own errors; for the few the standard
// library raises, a sentence instead of its internal text (a function name, a type).
std::string ErrorText(const std::exception& error);

}  // namespace np
