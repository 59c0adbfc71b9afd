#pragma once

#include <cerrno>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/messages.h"

namespace np {

// Every error of the program derives from Error. An error of the message catalogue carries its
// identity and its details (a file, a count, a reason), and each front end words it in its own
// language (Text); what() is the window's wording, or English where a class promises that. An
// error made from a sentence (a reader's detail, a system's reason) is that sentence in both.
// Readers add where the error was met ("shape 17 of layer 1", "body offset 1,234"); it follows
// the text in brackets, so the text itself stays first: "Range check error (shape 17 of layer 1,
// body offset 1,234)".
class Error : public std::runtime_error {
  public:
    explicit Error(const std::string& text) : std::runtime_error(text), text_(text) {}
    // what() is the text in `what_language`: the window's Chinese unless a class has promised
    // its callers an English sentence.
    explicit Error(Msg id, std::vector<std::string> details = {},
                   Language what_language = Language::Chinese);
    // `cause` is the last detail, worded in each language as the cause words itself.
    Error(Msg id, std::vector<std::string> details, const Error& cause,
          Language what_language = Language::Chinese);
    const char* what() const noexcept override {
        return full_.empty() ? text_.c_str() : full_.c_str();
    }
    // The text without the context, as what() words it.
    const std::string& text() const { return text_; }
    // The catalogue identity, for an error that has one, and its details.
    std::optional<Msg> id() const { return id_; }
    const std::vector<std::string>& details() const { return details_; }
    // The error given as the cause, if any.
    const Error* cause() const { return cause_.get(); }
    // Words detail `index` in each language as `wording` words itself: a name made of catalogue
    // words ("output 2") inside another message.
    void WordDetail(std::size_t index, const Error& wording);
    // The whole text, context included, in one language.
    std::string Text(Language language) const;
    // What readers added of where it was met, joined: "shape 17 of layer 1, body offset 1,234".
    std::string Context() const;
    void AddContextFront(const std::string& part);
    void AddContextBack(const std::string& part);

  private:
    void Compose();
    std::string WithContext(const std::string& text) const;
    std::vector<std::string> DetailsIn(Language language) const;
    std::optional<Msg> id_;
    std::vector<std::string> details_;
    std::shared_ptr<const Error> cause_;
    std::vector<std::pair<std::size_t, std::shared_ptr<const Error>>> worded_;
    Language what_language_ = Language::Chinese;
    std::string text_;
    std::vector<std::string> context_;
    std::string full_;
};

// 1234567 as "1,234,567": offsets and counts in messages are read by people.
std::string GroupedNumber(std::int64_t value);

class IntegerOverflowError : public Error {
  public:
    IntegerOverflowError() : Error(Msg::IntegerOverflow) {}
};

class RangeError : public Error {
  public:
    RangeError() : Error(Msg::RangeCheck) {}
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
        : Error(Msg::TooManyToDraw, {things, owner, GroupedNumber(count), GroupedNumber(limit)}) {}
    // Another budget, in its own words of the catalogue.
    OverBudgetError(Msg id, std::vector<std::string> details) : Error(id, std::move(details)) {}
};

// A figure the rasteriser gives up on: it would be left out of the frame.
class CannotDrawError : public Error {
  public:
    CannotDrawError() : Error(Msg::TooComplexToDraw) {}
};

class InvalidFloatError : public Error {
  public:
    InvalidFloatError() : Error(Msg::InvalidFloat) {}
};

class OutOfMemoryError : public Error {
  public:
    OutOfMemoryError() : Error(Msg::OutOfMemory) {}
};

// An index outside 0 .. Count - 1 of a list.
class ListIndexError : public Error {
  public:
    explicit ListIndexError(std::int64_t index)
        : Error(Msg::ListIndexOutOfBounds, {std::to_string(index)}) {}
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
    explicit CorruptDataError(Msg id, std::vector<std::string> details = {})
        : Error(id, std::move(details)) {}
    CorruptDataError(Msg id, std::vector<std::string> details, const Error& cause)
        : Error(id, std::move(details), cause) {}
};

// A file that is not of the kind its reader expects. Text and caption are the reader's own
// message box texts; the error icon is shown only where the reader asks for it.
class WrongFormatError : public Error {
  public:
    WrongFormatError(Msg text, Msg caption, bool error_icon)
        : Error(text), caption_id_(caption), caption_(Chinese(caption)), error_icon_(error_icon) {}
    Msg caption_id() const { return caption_id_; }
    const std::string& caption() const { return caption_; }
    bool error_icon() const { return error_icon_; }

  private:
    Msg caption_id_;
    std::string caption_;
    bool error_icon_;
};

// A file that cannot be opened, read or written; code() is the errno value, where known.
class FileError : public Error {
  public:
    explicit FileError(const std::string& text, int code = 0) : Error(text), code_(code) {}
    // One of the catalogue's, its English as what().
    FileError(Msg id, std::vector<std::string> details, int code)
        : Error(id, std::move(details), Language::English), code_(code) {}
    FileError(Msg id, std::vector<std::string> details, const Error& last, int code)
        : Error(id, std::move(details), last, Language::English), code_(code) {}
    int code() const { return code_; }

  private:
    int code_;
};

// A file that cannot be written because its folder is on a read-only disk: the catalogue's
// ReadOnlyFolder with the folder and the path; what() is its English sentence.
class ReadOnlyFolderError : public FileError {
  public:
    ReadOnlyFolderError(const std::string& path, const std::string& folder)
        : FileError(Msg::ReadOnlyFolder, {folder, path}, EROFS), path_(path), folder_(folder) {}
    const std::string& path() const { return path_; }
    const std::string& folder() const { return folder_; }

  private:
    std::string path_;
    std::string folder_;
};

// The words a user sees for any error, in one language: our own errors' Text; for the few the
// standard library raises, a sentence instead of its internal text (a function name, a type).
// Chinese is what() of our own errors, as the window shows them.
std::string ErrorText(const std::exception& error, Language language = Language::Chinese);

}  // namespace np
