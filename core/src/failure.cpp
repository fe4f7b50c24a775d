#include "failure.h"

#include "debug_escape.h"
#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel {

void stop(std::string message) { throw Failure{std::move(message)}; }

void stop(const char* message) { throw Failure{message}; }

std::string debug_form(std::string_view text) {
  std::string out = "Error(\"";
  out.reserve(text.size() + 9);
  append_debug_escaped(out, text);
  out += "\")";
  return out;
}

std::string wrap_error(std::string_view prefix, std::string_view error) {
  std::string out(prefix);
  out += ": ";
  out += debug_form(error);
  return out;
}

std::string format_message(std::string_view pattern,
                           std::initializer_list<std::string_view> args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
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
