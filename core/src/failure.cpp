/*
 * Raises the two kinds of failure, Failure for bad input and InternalError for broken invariants,
 * and builds the message texts they are reported with.
 */
#include "failure.h"

#include <utility>

#include "debug_escape.h"
#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel {

void stop(Text message) { throw Failure{std::move(message)}; }

void stop(const char* message) { throw Failure{Text(message)}; }

const char* InternalError::what() const noexcept { return what_; }

void misuse(const char* what) { throw InternalError(what); }

Text debug_form(Str text) {
  Text out;
  // The 9 extra bytes are `Error("` and `")`; escapes may still make the text grow.
  out.reserve(text.size() + 9);
  out += "Error(\"";
  append_debug_escaped(out, text);
  out += "\")";
  return out;
}

Text wrap_error(Str prefix, Str error) {
  return concat({prefix, ": ", debug_form(error)});
}

Text format_message(Str pattern, std::initializer_list<Str> args) {
  Text out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Only an adjacent `{}` is filled, and inserted text is not scanned again. Once the arguments
    // run out, further `{}` stay literal.
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' &&
        arg != args.end()) {
      out += *arg++;
      ++i;
    } else {
      out.push_back(pattern[i]);
    }
  }
  return out;
}

}  // namespace quorvel

QUORVEL_OPTIMIZE_LIGHTLY_END
