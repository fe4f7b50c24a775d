/*
 * Matches attribute paths against names and reads an attribute's arguments one option at a time.
 * The reader keeps a cursor across calls: the first call to next checks the attribute's form and
 * opens its list, and later calls expect a comma or the end. Each call returns only the option's
 * path, so whatever follows that path must be consumed before the next call. Errors go through
 * fail, which the code relies on not to return.
 */
#include "attrs.h"

#include "failure.h"
#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::attrs {

bool is_word(TokenSlice path, Str word) {
  return path.token_count() == 1 && path.first()->is_ident(word);
}

bool is_attr(TokenSlice path, Str name) {
  return path.token_count() == 1 && path.first()->is_ident() &&
         path.first()->text == name;
}

// Returns the first match, as a pointer into the caller's list, or null if none matches.
const Attribute* find(const List<Attribute>& attrs, Str name) {
  for (const Attribute& a : attrs) {
    if (is_attr(a.path, name)) return &a;
  }
  return nullptr;
}

bool is_packed(const List<Attribute>& attrs) {
  for (const Attribute& a : attrs) {
    // The form is tested first because the list is dereferenced below.
    if (a.form != Attribute::Form::List || !is_attr(a.path, "repr")) continue;
    // The hints at the top of the list; an invisible group is stepped into,
    // any other group (`align(8)`, `packed(2)`'s argument) over.
    TokenSlice hints = contents(*a.list);
    for (const Token* t = hints.first(); t != hints.last();) {
      if (t->is_ident() && t->text == "packed") return true;
      t += t->is_group(Delimiter::None) ? 1 : t->size;
    }
  }
  return false;
}

Text path_text(TokenSlice path) {
  Text out;
  for (const Token& t : path) {
    if (t.is_ident()) {
      out += printed(t);
    } else {
      out += t.text;
    }
  }
  return out;
}

OptionReader::OptionReader(const Attribute& attr, Str failure)
    : attr_(attr), failure_(failure) {}

void OptionReader::fail(Str error) const { stop(wrap_error(failure_, error)); }

bool OptionReader::next(TokenSlice& option) {
  // Once the end is reached, further calls keep returning false without touching the cursor.
  if (finished_) return false;
  if (!started_) {
    started_ = true;
    if (attr_.form == Attribute::Form::Path) {
      fail(concat({"expected attribute arguments in parentheses: #[",
                   path_text(attr_.path), "(...)]"}));
    }
    if (attr_.form == Attribute::Form::NameValue) {
      fail(concat(
          {"expected parentheses: #[", path_text(attr_.path), "(...)]"}));
    }
    TokenSlice list = contents(*attr_.list);
    at_ = list.first();
    end_ = list.last();
    if (at_ == end_) {
      finished_ = true;
      return false;
    }
  } else {
    // After an option: the end, or a comma and then the end or an option.
    if (at_ == end_) {
      finished_ = true;
      return false;
    }
    // One trailing comma is allowed: `(a, b,)` yields `a`, `b`, then false, while `(a,,b)` fails
    // at the second comma.
    if (!at_->is_punct(',')) fail("expected `,`");
    at_ += at_->size;
    if (at_ == end_) {
      finished_ = true;
      return false;
    }
  }
  const Token* start = at_;
  // A path separator is two `:` tokens with the first joint, so `: :` does not count. The end
  // checks come before each read.
  auto is_sep = [&](const Token* t) {
    return t != end_ && t->is_punct(':') && t->joint() && t + 1 != end_ &&
           (t + 1)->is_punct(':');
  };
  // A leading `::` stays in the returned slice because start was saved before skipping it.
  if (is_sep(at_)) at_ += 2;
  if (at_ == end_) fail("expected nested attribute");
  if (at_->is_literal()) {
    fail("unexpected literal in nested attribute, expected ident");
  }
  if (!at_->is_ident()) {
    fail("unexpected token in nested attribute, expected ident");
  }
  ++at_;
  // For `a::b = 1` the loop runs once, giving the four tokens `a`, `:`, `:`, `b` and leaving the
  // cursor on `=`.
  while (is_sep(at_)) {
    at_ += 2;
    if (at_ == end_ || !at_->is_ident()) fail("expected identifier");
    ++at_;
  }
  option = TokenSlice(start, at_);
  return true;
}

}  // namespace quorvel::attrs

QUORVEL_OPTIMIZE_LIGHTLY_END
