/*
 * Builds the texts of the program's errors so that they can be reworded later. An error stores its
 * id, details, cause and context, from which Text formats the message afresh in either language,
 * while what() returns a string prepared in one language. Methods that change the wording or
 * context of an existing error therefore end in Compose. ErrorText extends the wording to standard
 * exceptions.
 */
#include "core/errors.h"

#include <new>
#include <system_error>

namespace np {

// text_ is formatted from details_, not from the moved-from parameter; this relies on details_
// being declared before text_.
Error::Error(Msg id, std::vector<std::string> details, Language what_language)
    : std::runtime_error(np::Text(id, what_language)),
      id_(id),
      details_(std::move(details)),
      what_language_(what_language),
      text_(Format(id, what_language, details_)) {}

// The copy is a plain Error, which is enough to reword the cause later, since all that Text uses
// lives in the base class. Its text becomes the last detail, the place DetailsIn relies on.
Error::Error(Msg id, std::vector<std::string> details, const Error& cause, Language what_language)
    : std::runtime_error(np::Text(id, what_language)),
      id_(id),
      details_(std::move(details)),
      cause_(std::make_shared<const Error>(cause)),
      what_language_(what_language) {
    details_.push_back(cause_->Text(what_language));
    text_ = Format(id, what_language, details_);
}

std::vector<std::string> Error::DetailsIn(Language language) const {
    std::vector<std::string> details = details_;
    if (cause_) details.back() = cause_->Text(language);
    // Applied after the cause, so a wording given for the last detail wins; an index past the end
    // is ignored.
    for (const auto& [index, wording] : worded_)
        if (index < details.size()) details[index] = wording->Text(language);
    return details;
}

void Error::WordDetail(std::size_t index, const Error& wording) {
    worded_.emplace_back(index, std::make_shared<const Error>(wording));
    if (index < details_.size()) details_[index] = wording.Text(what_language_);
    if (id_) text_ = Format(*id_, what_language_, details_);
    Compose();
}

std::string Error::Text(Language language) const {
    return WithContext(id_ ? Format(*id_, language, DetailsIn(language)) : text_);
}

std::string Error::Context() const {
    std::string joined;
    for (std::size_t i = 0; i < context_.size(); ++i) joined += (i ? ", " : "") + context_[i];
    return joined;
}

std::string Error::WithContext(const std::string& text) const {
    if (context_.empty()) return text;
    std::string full = text + " (";
    for (std::size_t i = 0; i < context_.size(); ++i) full += (i ? ", " : "") + context_[i];
    return full + ")";
}

void Error::AddContextFront(const std::string& part) {
    context_.insert(context_.begin(), part);
    Compose();
}

void Error::AddContextBack(const std::string& part) {
    context_.push_back(part);
    Compose();
}

// what() is noexcept and hands out a pointer, so the string must be ready beforehand.
void Error::Compose() {
    full_ = WithContext(text_);
}

std::string GroupedNumber(std::int64_t value) {
    const std::string digits = std::to_string(value);
    const std::size_t sign = value < 0 ? 1 : 0;
    std::string out = digits.substr(0, sign);
    for (std::size_t i = sign; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits left, itself included, are a multiple of
        // three. For -123456 that holds at i = 1 and 4, but 1 directly follows the sign and is
        // skipped, giving -123,456.
        if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

TruncatedDataError::TruncatedDataError(const std::string& what, std::int64_t offset,
                                       std::int64_t needed, std::int64_t available)
    : Error(Msg::DataEndsEarly,
            {what, std::to_string(offset), std::to_string(needed), std::to_string(available)}),
      offset_(offset) {}

std::string ErrorText(const std::exception& error, Language language) {
    if (const auto* ours = dynamic_cast<const Error*>(&error)) return ours->Text(language);
    if (dynamic_cast<const std::bad_alloc*>(&error)) return Text(Msg::OutOfMemory, language);
    // Just the system's reason, without the what() prefix; `language` has no effect on it.
    if (const auto* system = dynamic_cast<const std::system_error*>(&error))
        return system->code().message();
    // A size beyond what a container can hold, or an index outside one: data the readers
    // should have refused. Said in words; the library's text names its own functions.
    if (dynamic_cast<const std::length_error*>(&error)) return Text(Msg::SizeTooLarge, language);
    if (dynamic_cast<const std::out_of_range*>(&error)) return Text(Msg::RangeCheck, language);
    return Format(Msg::UnexpectedError, language, {error.what()});
}

}  // namespace np
