// How a generator stops: one failure type carrying the message the host
// reports, thrown where the message is known and caught once at the C
// boundary.
#pragma once

#include <exception>
#include <initializer_list>

#include "str.h"
#include "text.h"

namespace quorvel {

struct Failure {
  Text message;
};

// Stops the running generator with `message`.
[[noreturn]] void stop(Text message);
// The same for a constant message: the text is made out of line, not at
// every place that stops.
[[noreturn]] void stop(const char* message);

// An internal invariant broken by a generator or the builder, not by the
// user's input; `what` is a constant text.
class InternalError : public std::exception {
 public:
  explicit InternalError(const char* what) : what_(what) {}
  const char* what() const noexcept override;

 private:
  const char* what_;
};

// Throws InternalError(what).
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void misuse(const char* what);

// The debug form of an error text: `Error("...")`, the text escaped as Rust's
// `{:?}` escapes a `str`.
Text debug_form(Str text);

// `prefix`, a colon, a blank and the debug form of `error`, as messages that
// wrap a parse or reading error are written.
Text wrap_error(Str prefix, Str error);

// Fills each `{}` of `pattern` with the next of `args`.
Text format_message(Str pattern, std::initializer_list<Str> args);

}  // namespace quorvel
