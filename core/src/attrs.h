// Helpers for attributes: the word test and the reader of option lists
// written `#[name(option, option, ...)]`.
#pragma once

#include "str.h"
#include "syntax.h"
#include "text.h"
#include "tokens.h"

namespace quorvel::attrs {

// Whether `path` is exactly one identifier equal to `word`: no leading
// `::`, no further segments, no generic arguments, not raw. The test for
// option words; attribute paths are read with `is_attr`.
bool is_word(TokenSlice path, Str word);

// Whether an attribute's `path` names the attribute `name`: one identifier
// equal to it, raw or not, as the compiler reads `#[r#cfg]` as `#[cfg]` and
// `#[r#cfg_display]` as the helper attribute.
bool is_attr(TokenSlice path, Str name);

// The first attribute whose path names `name` (`is_attr`), or null.
const Attribute* find(const List<Attribute>& attrs, Str name);

// Whether a `repr` attribute among `attrs` lists the hint `packed` or
// `packed(N)`, beside other hints or not, inside the invisible groups of
// `macro_rules!` fragments too. A packed struct's fields may be unaligned
// and cannot be borrowed. As the compiler does, a raw `r#repr` or `r#packed`
// counts as the plain word.
bool is_packed(const List<Attribute>& attrs);

// A path as written: segments joined by `::`.
Text path_text(TokenSlice path);

// Reads the options of one attribute, one at a time, and stops the generator
// on the first error, with the caller's text, a colon, a blank and the
// error's debug form:
//
//   OptionReader reader(attr, "Failed to parse x attribute");
//   TokenSlice option;
//   while (reader.next(option)) {
//     if (!...classify option...) reader.fail("Invalid x meta");
//   }
//
// The attribute and its tokens must outlive the reader, and `failure` the
// reading (pass a string literal).
class OptionReader {
 public:
  OptionReader(const Attribute& attr, Str failure);

  // Stores the next option's path and returns true; returns false at the end
  // of the list. Stops on a reading error.
  bool next(TokenSlice& option);

  // Stops with the caller's text and `error`, a classifier's refusal.
  [[noreturn]] void fail(Str error) const;

 private:
  const Attribute& attr_;
  Str failure_;
  const Token* at_ = nullptr;
  const Token* end_ = nullptr;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace quorvel::attrs
