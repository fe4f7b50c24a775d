// How a generator stops: one failure type carrying the message the host
// reports, thrown where the message is known and caught once at the C
// boundary.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvel {

struct Failure {
  std::string message;
};

// Stops the running generator with `message`.
[[noreturn]] void stop(std::string message);
// The same for a constant message: the string is made out of line, not at
// every place that stops.
[[noreturn]] void stop(const char* message);

// The debug form of an error text: `Error("...")`, the text escaped as Rust's
// `{:?}` escapes a `str`.
std::string debug_form(std::string_view text);

// `prefix`, a colon, a blank and the debug form of `error`, as messages that
// wrap a parse or reading error are written.
std::string wrap_error(std::string_view prefix, std::string_view error);

// Fills each `{}` of `pattern` with the next of `args`.
std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> args);

}  // namespace quorvel
