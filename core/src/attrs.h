// Helpers for attributes: the word test and the reader of option lists
// written `#[name(option, option, ...)]`.
#pragma once

#include <string>
#include <string_view>

#include "syntax.h"
#include "tokens.h"

namespace quorvel::attrs {

// Whether `path` is exactly one identifier equal to `word`: no leading
// `::`, no further segments, no generic arguments, not raw.
bool is_word(TokenSlice path, std::string_view word);

// The first attribute whose path is the word `name`, or null.
const Attribute* find(const std::vector<Attribute>& attrs,
                      std::string_view name);

// A path as written: segments joined by `::`.
std::string path_text(TokenSlice path);

// Reads the options of one attribute, one at a time:
//
//   OptionReader reader(attr);
//   TokenSlice option;
//   while (reader.next(option)) { ...classify option... }
//   if (!reader.error().empty()) { ...the reading failed... }
//
// The attribute and its tokens must outlive the reader.
class OptionReader {
 public:
  explicit OptionReader(const Attribute& attr);

  // Stores the next option's path and returns true; returns false at the end
  // of the list or on a reading error.
  bool next(TokenSlice& option);

  // The reading error; empty when the list was read to its end.
  const std::string& error() const { return error_; }

 private:
  bool failed(std::string text);

  const Attribute& attr_;
  const Token* at_ = nullptr;
  const Token* end_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
  std::string error_;
};

}  // namespace quorvel::attrs
