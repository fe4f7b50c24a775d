#include "failure.h"

#include <cstdint>
#include <cstdio>

namespace quorvel {

void stop(std::string message) { throw Failure{std::move(message)}; }

namespace {

// Decodes one UTF-8 sequence starting at text[i]; returns its length, or 0
// for an invalid sequence.
std::size_t utf8_length(std::string_view text, std::size_t i,
                        std::uint32_t& code) {
  auto b = [&](std::size_t k) {
    return static_cast<unsigned char>(text[i + k]);
  };
  unsigned char lead = b(0);
  std::size_t n = lead < 0x80         ? 1
                  : (lead >> 5) == 6  ? 2
                  : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4
                                      : 0;
  if (n == 0 || i + n > text.size()) return 0;
  code = n == 1 ? lead : lead & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(k) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b(k) & 0x3F);
  }
  return n;
}

void append_unicode_escape(std::string& out, std::uint32_t code) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(code));
  out += buf;
}

}  // namespace

std::string debug_form(std::string_view text) {
  std::string out = "Error(\"";
  for (std::size_t i = 0; i < text.size();) {
    char c = text[i];
    switch (c) {
      case '"':
        out += "\\\"";
        ++i;
        continue;
      case '\\':
        out += "\\\\";
        ++i;
        continue;
      case '\n':
        out += "\\n";
        ++i;
        continue;
      case '\r':
        out += "\\r";
        ++i;
        continue;
      case '\t':
        out += "\\t";
        ++i;
        continue;
      case '\0':
        out += "\\0";
        ++i;
        continue;
      default:
        break;
    }
    std::uint32_t code = 0;
    std::size_t n = utf8_length(text, i, code);
    if (n == 0) {
      // Not UTF-8; shown as the replacement character, as a lossy
      // conversion to `str` would.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    // Control characters (C0, DEL, C1) and the line and paragraph
    // separators print as `\u{..}`, as Rust's debug escape does.
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 ||
        code == 0x2029 || code == 0xFEFF || code == 0x200B ||
        (code >= 0x200E && code <= 0x200F) ||
        (code >= 0x202A && code <= 0x202E)) {
      append_unicode_escape(out, code);
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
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
