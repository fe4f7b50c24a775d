// The lexer follows the compiler's own two steps: the raw lexer's rules for
// where each token ends, then the checks the compiler makes before it hands a
// token to a macro (escapes, number digits, reserved prefixes). Groups are
// built with an explicit stack, so nesting depth costs heap, not call stack.

#include "lexer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "debug_escape.h"

namespace quorvel::lexer {
namespace {

#include "unicode_tables.inc"

// Whether `c` lies in one of the ranges of `table` (first, last, first, ...).
template <std::size_t N>
bool in_ranges(const char32_t (&table)[N], char32_t c) {
  static_assert(N % 2 == 0);
  // The first range end at or after `c`; `c` is in the table iff that end
  // closes a range whose start is at or before `c`.
  std::size_t lo = 0;
  std::size_t hi = N / 2;
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (table[2 * mid + 1] < c) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < N / 2 && table[2 * lo] <= c;
}

// Returned by `Lexer::peek` past the end of the source.
constexpr char32_t kEof = 0x110000;

bool is_ascii_letter(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char32_t c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hex_value(char32_t c) {
  if (is_digit(c)) return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

// The compiler's whitespace: Pattern_White_Space.
bool is_whitespace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0x200E:
    case 0x200F:
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// The characters that are punctuation tokens of their own: `'` starts a
// lifetime or a character literal instead.
bool is_punct_char(char32_t c) {
  return c < 0x80 && c != '\'' && quorvel::is_punct_char(static_cast<char>(c));
}

// Byte offset of the first byte that is not part of well-formed UTF-8
// (no overlong forms, surrogates or code points above U+10FFFF), or npos.
std::size_t invalid_utf8_at(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t length = 0;
    if (!read_utf8(s.substr(i), c, length)) return i;
    i += length;
  }
  return std::string_view::npos;
}

// A character as the compiler shows it in messages: printable ASCII as it
// is, anything else with Rust's default escape (`\n`, `\u{e9}`).
std::string shown(char32_t c) {
  std::string out;
  switch (c) {
    case '\t':
      return "\\t";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    default:
      break;
  }
  if (c >= 0x20 && c <= 0x7E) {
    out += static_cast<char>(c);
  } else {
    Text escape;
    append_unicode_escape(escape, c);
    out += escape;
  }
  return out;
}

const char* open_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return "(";
    case Delimiter::Bracket:
      return "[";
    default:
      return "{";
  }
}

const char* close_text(Delimiter d) {
  switch (d) {
    case Delimiter::Parenthesis:
      return ")";
    case Delimiter::Bracket:
      return "]";
    default:
      return "}";
  }
}

// Names the compiler refuses as raw identifiers and raw lifetimes.
bool can_be_raw(std::string_view name) {
  return name != "_" && name != "crate" && name != "self" && name != "Self" &&
         name != "super";
}

// What a quoted literal may hold.
enum class Mode { Char, Byte, Str, ByteStr, CStr, RawStr, RawByteStr, RawCStr };

bool is_byte_mode(Mode m) {
  return m == Mode::Byte || m == Mode::ByteStr || m == Mode::RawByteStr;
}

// Thrown where a lexing error is found and caught once, in `lex`.
struct LexFailure {
  std::size_t offset;
  std::string message;
};

[[noreturn]] void fail(std::size_t offset, std::string message) {
  throw LexFailure{offset, std::move(message)};
}

class Lexer {
 public:
  Lexer(std::string_view source, Lexed& out) : src_(source), out_(out) {}

  void run();

 private:
  // The character at byte offset `at`, or kEof past the end.
  char32_t peek(std::size_t at) const;
  // The offset just after the character at `at` (`at` itself at the end).
  std::size_t after(std::size_t at) const;
  std::size_t eat_ident_continue(std::size_t at) const;
  // Skips an identifier if one starts at `at`; the compiler's literal suffix.
  std::size_t eat_identifier(std::size_t at) const;
  // Skips digits and underscores; `any` is set when a digit was seen.
  std::size_t eat_digits(std::size_t at, bool hex, bool& any) const;

  void skip_shebang();
  void line_comment();
  void block_comment();
  void doc_comment(std::size_t start, std::size_t first, std::size_t last,
                   bool inner, bool block);
  void identifier(std::size_t start);
  void raw_identifier(std::size_t start);
  void lifetime_or_char(std::size_t start);
  void number(std::size_t start);
  // A quoted literal whose opening quote is at `quote`; `start` is where its
  // prefix (`b`, `c`) begins.
  void single_quoted(std::size_t start, std::size_t quote, Mode mode);
  void double_quoted(std::size_t start, std::size_t quote, Mode mode);
  // A raw string whose `#`s or opening quote start at `at`.
  void raw_string(std::size_t start, std::size_t at, Mode mode);
  // Ends a literal at `end` plus its suffix.
  void finish_literal(std::size_t start, std::size_t end);

  // Checks the contents [first, last) of a quoted literal as the compiler
  // unescapes them.
  void check_single(std::size_t start, std::size_t first, std::size_t last,
                    Mode mode) const;
  void check_double(std::size_t first, std::size_t last, Mode mode) const;
  void check_raw(std::size_t first, std::size_t last, Mode mode) const;
  // Reads the escape whose backslash is at `at`; returns its value and moves
  // `at` past it.
  char32_t escape(std::size_t& at, std::size_t last, Mode mode) const;
  char32_t unicode_escape(std::size_t slash, std::size_t& at, std::size_t last,
                          Mode mode) const;

  void open(std::size_t at, Delimiter d);
  void close(std::size_t at, Delimiter d);
  Token& push(TokenKind kind, std::size_t offset, std::string_view text);
  void punct(std::size_t at);

  std::string_view src_;
  Lexed& out_;
  std::size_t pos_ = 0;
  // Indexes of the groups opened and not yet closed.
  std::vector<std::size_t> open_;
};

// The source is well-formed UTF-8 by the time these run, and offsets are at
// character boundaries; a stray continuation byte still reads as one
// character of its own rather than past the end.
char32_t Lexer::peek(std::size_t at) const {
  if (at >= src_.size()) return kEof;
  auto b = static_cast<unsigned char>(src_[at]);
  if (b < 0x80) return b;
  std::size_t len = after(at) - at;
  if (len == 1) return 0xFFFD;
  auto c = static_cast<char32_t>(b & (0x7F >> len));
  for (std::size_t k = 1; k < len; ++k) {
    c = (c << 6) | (static_cast<unsigned char>(src_[at + k]) & 0x3F);
  }
  return c;
}

std::size_t Lexer::after(std::size_t at) const {
  if (at >= src_.size()) return src_.size();
  auto b = static_cast<unsigned char>(src_[at]);
  std::size_t len = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return std::min(at + len, src_.size());
}

std::size_t Lexer::eat_ident_continue(std::size_t at) const {
  while (at < src_.size()) {
    auto b = static_cast<unsigned char>(src_[at]);
    if (b < 0x80) {
      if (!is_ascii_letter(b) && !is_digit(b) && b != '_') break;
      ++at;
    } else {
      if (!is_ident_continue(peek(at))) break;
      at = after(at);
    }
  }
  return at;
}

std::size_t Lexer::eat_identifier(std::size_t at) const {
  if (!is_ident_start(peek(at))) return at;
  return eat_ident_continue(after(at));
}

std::size_t Lexer::eat_digits(std::size_t at, bool hex, bool& any) const {
  any = false;
  for (;; ++at) {
    char32_t c = peek(at);
    if (c == '_') continue;
    if (hex ? !is_hex_digit(c) : !is_digit(c)) return at;
    any = true;
  }
}

Token& Lexer::push(TokenKind kind, std::size_t offset, std::string_view text) {
  auto& tokens = out_.stream.mutable_tokens();
  // Span ids are 32 bits, and the largest is the call site's.
  if (tokens.size() >= kCallSite) fail(offset, "too many tokens");
  Token t;
  t.kind = kind;
  t.span = static_cast<std::uint32_t>(tokens.size());
  t.text = text;
  tokens.push_back(t);
  out_.offsets.push_back(static_cast<std::uint32_t>(offset));
  return tokens.back();
}

// Punctuation is joint when the very next character starts punctuation too;
// whitespace, a comment, a lifetime or any other token leaves it alone.
void Lexer::punct(std::size_t at) {
  Token& t = push(TokenKind::Punct, at, src_.substr(at, 1));
  char32_t next = peek(at + 1);
  bool comment = next == '/' && (peek(at + 2) == '/' || peek(at + 2) == '*');
  t.spacing = is_punct_char(next) && !comment ? Spacing::Joint : Spacing::Alone;
  pos_ = at + 1;
}

void Lexer::open(std::size_t at, Delimiter d) {
  open_.push_back(out_.stream.tokens().size());
  push(TokenKind::Group, at, {}).delimiter = d;
  pos_ = at + 1;
}

void Lexer::close(std::size_t at, Delimiter d) {
  if (open_.empty()) {
    fail(at,
         std::string("unexpected closing delimiter `") + close_text(d) + "`");
  }
  auto& tokens = out_.stream.mutable_tokens();
  Token& group = tokens[open_.back()];
  if (group.delimiter != d) {
    fail(at, std::string("mismatched closing delimiter: expected `") +
                 close_text(group.delimiter) + "`, found `" + close_text(d) +
                 "`");
  }
  group.size = static_cast<std::uint32_t>(tokens.size() - open_.back());
  open_.pop_back();
  pos_ = at + 1;
}

void Lexer::run() {
  std::size_t n = src_.size();
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  skip_shebang();
  while (pos_ < n) {
    std::size_t start = pos_;
    auto b = static_cast<unsigned char>(src_[start]);
    switch (b) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
      case '\v':
      case '\f':
        ++pos_;
        break;
      case '/':
        if (peek(start + 1) == '/') {
          line_comment();
        } else if (peek(start + 1) == '*') {
          block_comment();
        } else {
          punct(start);
        }
        break;
      case '(':
        open(start, Delimiter::Parenthesis);
        break;
      case '[':
        open(start, Delimiter::Bracket);
        break;
      case '{':
        open(start, Delimiter::Brace);
        break;
      case ')':
        close(start, Delimiter::Parenthesis);
        break;
      case ']':
        close(start, Delimiter::Bracket);
        break;
      case '}':
        close(start, Delimiter::Brace);
        break;
      case '\'':
        lifetime_or_char(start);
        break;
      case '"':
        double_quoted(start, start, Mode::Str);
        break;
      case 'r':
        if (peek(start + 1) == '#' && is_ident_start(peek(start + 2))) {
          raw_identifier(start);
        } else if (peek(start + 1) == '#' || peek(start + 1) == '"') {
          raw_string(start, start + 1, Mode::RawStr);
        } else {
          identifier(start);
        }
        break;
      case 'b':
      case 'c': {
        bool byte = b == 'b';
        char32_t c1 = peek(start + 1);
        if (byte && c1 == '\'') {
          single_quoted(start, start + 1, Mode::Byte);
        } else if (c1 == '"') {
          double_quoted(start, start + 1, byte ? Mode::ByteStr : Mode::CStr);
        } else if (c1 == 'r' &&
                   (peek(start + 2) == '"' || peek(start + 2) == '#')) {
          raw_string(start, start + 2, byte ? Mode::RawByteStr : Mode::RawCStr);
        } else {
          identifier(start);
        }
        break;
      }
      default:
        if (is_digit(b)) {
          number(start);
        } else if (is_punct_char(b)) {
          punct(start);
        } else if (b < 0x80) {
          if (is_ascii_letter(b) || b == '_') {
            identifier(start);
          } else {
            fail(start, "unknown start of token: " + shown(b));
          }
        } else {
          char32_t c = peek(start);
          if (is_whitespace(c)) {
            pos_ = after(start);
          } else if (is_ident_start(c)) {
            identifier(start);
          } else {
            fail(start, "unknown start of token: " + shown(c));
          }
        }
        break;
    }
  }
  if (!open_.empty()) {
    Delimiter d = out_.stream.tokens()[open_.back()].delimiter;
    fail(out_.offsets[open_.back()],
         std::string("unclosed delimiter `") + open_text(d) + "`");
  }
}

// A first line `#!...` is a shebang unless the next token after `#!`, past
// whitespace and plain comments, is `[` (an inner attribute).
void Lexer::skip_shebang() {
  if (src_.substr(pos_, 2) != "#!") return;
  std::size_t n = src_.size();
  std::size_t at = pos_ + 2;
  while (at < n) {
    char32_t c = peek(at);
    if (is_whitespace(c)) {
      at = after(at);
    } else if (c == '/' && peek(at + 1) == '/' &&
               !(peek(at + 2) == '!' ||
                 (peek(at + 2) == '/' && peek(at + 3) != '/'))) {
      at = src_.find('\n', at);
      if (at == std::string_view::npos) at = n;
    } else if (c == '/' && peek(at + 1) == '*' &&
               !(peek(at + 2) == '!' ||
                 (peek(at + 2) == '*' && peek(at + 3) != '*' &&
                  peek(at + 3) != '/'))) {
      std::size_t depth = 1;
      at += 2;
      while (at < n && depth > 0) {
        if (src_[at] == '/' && at + 1 < n && src_[at + 1] == '*') {
          ++depth;
          at += 2;
        } else if (src_[at] == '*' && at + 1 < n && src_[at + 1] == '/') {
          --depth;
          at += 2;
        } else {
          ++at;
        }
      }
    } else {
      if (c == '[') return;
      break;
    }
  }
  std::size_t eol = src_.find('\n', pos_);
  pos_ = eol == std::string_view::npos ? n : eol;
}

void Lexer::line_comment() {
  std::size_t start = pos_;
  std::size_t eol = src_.find('\n', start);
  if (eol == std::string_view::npos) eol = src_.size();
  pos_ = eol;
  char32_t third = peek(start + 2);
  bool inner = third == '!';
  bool outer = third == '/' && peek(start + 3) != '/';
  if (!inner && !outer) return;
  // The compiler reads CRLF line ends as LF.
  std::size_t last = eol;
  if (eol < src_.size() && last > start + 3 && src_[last - 1] == '\r') --last;
  doc_comment(start, start + 3, last, inner, false);
}

void Lexer::block_comment() {
  std::size_t start = pos_;
  char32_t third = peek(start + 2);
  char32_t fourth = peek(start + 3);
  bool inner = third == '!';
  bool outer = third == '*' && fourth != '*' && fourth != '/';
  std::size_t n = src_.size();
  std::size_t at = start + 2;
  std::size_t depth = 1;
  while (at < n) {
    char c = src_[at++];
    if (c == '/' && at < n && src_[at] == '*') {
      ++at;
      ++depth;
    } else if (c == '*' && at < n && src_[at] == '/') {
      ++at;
      if (--depth == 0) break;
    }
  }
  if (depth != 0) {
    fail(start, inner || outer ? "unterminated block doc-comment"
                               : "unterminated block comment");
  }
  pos_ = at;
  if (inner || outer) doc_comment(start, start + 3, at - 2, inner, true);
}

// `/// text` becomes `#` `[doc = "text"]`, an inner one `#` `!` `[...]`,
// the text escaped as the compiler escapes it (Rust's `char::escape_debug`).
// Every token gets the comment's offset.
void Lexer::doc_comment(std::size_t start, std::size_t first, std::size_t last,
                        bool inner, bool block) {
  Text literal;
  literal.reserve(last - first + 2);
  literal += '"';
  for (std::size_t at = first; at < last; at = after(at)) {
    char32_t c = peek(at);
    if (c == '\r') {
      // The compiler reads CRLF line ends as LF.
      if (!block || at + 1 >= last || src_[at + 1] != '\n') {
        fail(at, block ? "bare CR not allowed in block doc-comment"
                       : "bare CR not allowed in doc-comment");
      }
      continue;
    }
    append_debug_escaped(literal, c, src_.substr(at, after(at) - at),
                         /*single_quote=*/true);
  }
  literal += '"';

  push(TokenKind::Punct, start, "#");
  if (inner) push(TokenKind::Punct, start, "!");
  push(TokenKind::Group, start, {}).delimiter = Delimiter::Bracket;
  std::size_t group = out_.stream.tokens().size() - 1;
  push(TokenKind::Ident, start, "doc");
  push(TokenKind::Punct, start, "=");
  std::string_view text = out_.stream.store(literal);
  push(TokenKind::Literal, start, text);
  out_.stream.mutable_tokens()[group].size = 4;
}

// An identifier, or an error for a reserved prefix: a name directly followed
// by `#`, `"` or `'` that is not a known literal prefix.
void Lexer::identifier(std::size_t start) {
  std::size_t end = eat_ident_continue(after(start));
  char32_t next = peek(end);
  std::string_view name = src_.substr(start, end - start);
  if (next == '#' || next == '"' || next == '\'') {
    fail(start, "prefix `" + std::string(name) + "` is unknown");
  }
  push(TokenKind::Ident, start, name);
  pos_ = end;
}

void Lexer::raw_identifier(std::size_t start) {
  std::size_t end = eat_identifier(start + 2);
  std::string_view name = src_.substr(start + 2, end - start - 2);
  if (!can_be_raw(name)) {
    fail(start, "`" + std::string(name) + "` cannot be a raw identifier");
  }
  push(TokenKind::Ident, start, name).raw = true;
  pos_ = end;
}

// `'` starts a lifetime (`'a`, `'r#a`: punctuation `'` joint to an
// identifier) or a character literal, decided as the compiler does.
void Lexer::lifetime_or_char(std::size_t start) {
  std::size_t p = start + 1;
  char32_t c1 = peek(p);
  char32_t c2 = peek(after(p));
  bool maybe_lifetime = c2 != '\'' && (is_ident_start(c1) || is_digit(c1));
  if (!maybe_lifetime) {
    single_quoted(start, start, Mode::Char);
    return;
  }
  if (c1 == 'r' && c2 == '#' && is_ident_start(peek(p + 2))) {
    std::size_t end = eat_identifier(p + 2);
    if (peek(end) == '\'') {
      fail(start, "character literal may only contain one codepoint");
    }
    std::string_view name = src_.substr(p + 2, end - p - 2);
    if (!can_be_raw(name)) {
      fail(start, "`" + std::string(name) + "` cannot be a raw lifetime");
    }
    push(TokenKind::Punct, start, src_.substr(start, 1)).spacing =
        Spacing::Joint;
    push(TokenKind::Ident, p, name).raw = true;
    pos_ = end;
    return;
  }
  bool number = is_digit(c1);
  std::size_t end = eat_ident_continue(after(p));
  if (peek(end) == '\'') {
    // More than one character between quotes: an invalid char literal.
    check_single(start, p, end, Mode::Char);
    push(TokenKind::Literal, start, src_.substr(start, end + 1 - start));
    pos_ = end + 1;
    return;
  }
  if (peek(end) == '#' && !number) {
    fail(start, "prefix `" + std::string(src_.substr(start, end - start)) +
                    "` is unknown");
  }
  if (number) fail(start, "lifetimes cannot start with a number");
  push(TokenKind::Punct, start, src_.substr(start, 1)).spacing = Spacing::Joint;
  push(TokenKind::Ident, p, src_.substr(p, end - p));
  pos_ = end;
}

void Lexer::number(std::size_t start) {
  enum class Base { Binary = 2, Octal = 8, Decimal = 10, Hex = 16 };
  Base base = Base::Decimal;
  std::size_t at = start + 1;
  bool any = false;
  bool is_float = false;
  bool empty_exponent = false;
  bool prefixed = false;
  if (src_[start] == '0') {
    char32_t c = peek(at);
    if (c == 'b' || c == 'o' || c == 'x') {
      base = c == 'b' ? Base::Binary : c == 'o' ? Base::Octal : Base::Hex;
      prefixed = true;
      at = eat_digits(at + 1, base == Base::Hex, any);
      if (!any) fail(start, "no valid digits found for number");
    } else if (is_digit(c) || c == '_') {
      at = eat_digits(at, false, any);
    } else if (c != '.' && c != 'e' && c != 'E') {
      finish_literal(start, at);
      return;
    }
  } else {
    at = eat_digits(at, false, any);
  }
  std::size_t digits_end = at;
  char32_t c = peek(at);
  if (c == '.' && peek(at + 1) != '.' && !is_ident_start(peek(at + 1))) {
    is_float = true;
    ++at;
    if (is_digit(peek(at))) {
      at = eat_digits(at, false, any);
      if (peek(at) == 'e' || peek(at) == 'E') {
        ++at;
        if (peek(at) == '-' || peek(at) == '+') ++at;
        at = eat_digits(at, false, any);
        empty_exponent = !any;
      }
    }
  } else if (c == 'e' || c == 'E') {
    is_float = true;
    ++at;
    if (peek(at) == '-' || peek(at) == '+') ++at;
    at = eat_digits(at, false, any);
    empty_exponent = !any;
  }
  if (is_float) {
    if (empty_exponent) fail(start, "expected at least one digit in exponent");
    if (base == Base::Hex) {
      fail(start, "hexadecimal float literal is not supported");
    }
    if (base == Base::Octal)
      fail(start, "octal float literal is not supported");
    if (base == Base::Binary) {
      fail(start, "binary float literal is not supported");
    }
  } else if (prefixed && base != Base::Hex) {
    int radix = static_cast<int>(base);
    for (std::size_t k = start + 2; k < digits_end; ++k) {
      char d = src_[k];
      if (d != '_' && d - '0' >= radix) {
        fail(k,
             "invalid digit for a base " + std::to_string(radix) + " literal");
      }
    }
  }
  finish_literal(start, at);
}

void Lexer::finish_literal(std::size_t start, std::size_t end) {
  std::size_t suffix_end = eat_identifier(end);
  if (src_.substr(end, suffix_end - end) == "_") {
    fail(end, "underscore literal suffix is not allowed");
  }
  std::string_view text = src_.substr(start, suffix_end - start);
  if (text.find('\r') != text.npos) {
    // The compiler reads CRLF line ends as LF, and the checks above let a CR
    // through only before a LF.
    std::string copy;
    for (char c : text) {
      if (c != '\r') copy += c;
    }
    text = out_.stream.store(std::move(copy));
  }
  push(TokenKind::Literal, start, text);
  pos_ = suffix_end;
}

void Lexer::single_quoted(std::size_t start, std::size_t quote, Mode mode) {
  std::size_t first = quote + 1;
  std::size_t at = first;
  bool terminated = false;
  if (peek(after(at)) == '\'' && peek(at) != '\\') {
    at = after(after(at));
    terminated = true;
  } else {
    for (;;) {
      char32_t c = peek(at);
      if (c == '\'') {
        ++at;
        terminated = true;
        break;
      }
      if (c == '/' || c == kEof) break;
      if (c == '\n' && peek(at + 1) != '\'') break;
      if (c == '\\') at = after(at);
      at = after(at);
    }
  }
  if (!terminated) {
    fail(start, mode == Mode::Byte ? "unterminated byte constant"
                                   : "unterminated character literal");
  }
  check_single(start, first, at - 1, mode);
  finish_literal(start, at);
}

void Lexer::double_quoted(std::size_t start, std::size_t quote, Mode mode) {
  std::size_t n = src_.size();
  std::size_t at = quote + 1;
  bool terminated = false;
  while (at < n) {
    char c = src_[at++];
    if (c == '"') {
      terminated = true;
      break;
    }
    if (c == '\\' && at < n && (src_[at] == '\\' || src_[at] == '"')) ++at;
  }
  if (!terminated) {
    fail(start, mode == Mode::Str ? "unterminated double quote string"
                : mode == Mode::ByteStr
                    ? "unterminated double quote byte string"
                    : "unterminated C string");
  }
  check_double(quote + 1, at - 1, mode);
  finish_literal(start, at);
}

void Lexer::raw_string(std::size_t start, std::size_t at, Mode mode) {
  std::size_t hashes = 0;
  while (peek(at) == '#') {
    ++hashes;
    ++at;
  }
  char32_t c = peek(at);
  if (c != '"') {
    fail(start,
         "found invalid character; only `#` is allowed in raw string "
         "delimitation: " +
             shown(c == kEof ? 0 : c));
  }
  std::size_t first = ++at;
  std::size_t last = 0;
  for (;;) {
    std::size_t quote = src_.find('"', at);
    if (quote == std::string_view::npos) fail(start, "unterminated raw string");
    at = quote + 1;
    std::size_t closing = 0;
    while (closing < hashes && peek(at) == '#') {
      ++closing;
      ++at;
    }
    if (closing == hashes) {
      last = quote;
      break;
    }
  }
  if (hashes > 255) {
    fail(start,
         "too many `#` symbols: raw strings may be delimited by up to 255 `#` "
         "symbols, but found " +
             std::to_string(hashes));
  }
  check_raw(first, last, mode);
  finish_literal(start, at);
}

void Lexer::check_single(std::size_t start, std::size_t first, std::size_t last,
                         Mode mode) const {
  if (first == last) fail(start, "empty character literal");
  std::size_t at = first;
  char32_t c = peek(at);
  // The compiler says "character" for a bare CR in a byte literal too.
  const char* what = mode == Mode::Byte && c != '\r' ? "byte" : "character";
  if (c == '\\') {
    escape(at, last, mode);
  } else {
    if (c == '\n' || c == '\t' || c == '\'' || c == '\r') {
      fail(at,
           std::string(what) + " constant must be escaped: `" + shown(c) + "`");
    }
    if (mode == Mode::Byte && c >= 0x80) {
      fail(at, "non-ASCII character in byte literal");
    }
    at = after(at);
  }
  if (at != last)
    fail(start, "character literal may only contain one codepoint");
}

void Lexer::check_double(std::size_t first, std::size_t last, Mode mode) const {
  std::size_t at = first;
  while (at < last) {
    char32_t c = peek(at);
    if (c == '\\') {
      std::size_t next = at + 1;
      if (next < last && src_[next] == '\r' && next + 1 < last &&
          src_[next + 1] == '\n') {
        ++next;
      }
      if (next < last && src_[next] == '\n') {
        // A line continuation: the backslash, the line end and the ASCII
        // whitespace after it are skipped.
        at = next;
        while (at < last && (src_[at] == ' ' || src_[at] == '\t' ||
                             src_[at] == '\n' || src_[at] == '\r')) {
          ++at;
        }
        continue;
      }
      std::size_t slash = at;
      char32_t value = escape(at, last, mode);
      if (mode == Mode::CStr && value == 0) {
        fail(slash, "null characters in C string literals are not supported");
      }
      continue;
    }
    if (c == '\r' && !(at + 1 < last && src_[at + 1] == '\n')) {
      fail(at, "bare CR not allowed in string, use `\\r` instead");
    }
    if (mode == Mode::ByteStr && c >= 0x80) {
      fail(at, "non-ASCII character in byte string literal");
    }
    if (mode == Mode::CStr && c == 0) {
      fail(at, "null characters in C string literals are not supported");
    }
    at = after(at);
  }
}

void Lexer::check_raw(std::size_t first, std::size_t last, Mode mode) const {
  for (std::size_t at = first; at < last; ++at) {
    auto c = static_cast<unsigned char>(src_[at]);
    if (c == '\r' && !(at + 1 < last && src_[at + 1] == '\n')) {
      fail(at, "bare CR not allowed in raw string");
    }
    if (mode == Mode::RawByteStr && c >= 0x80) {
      fail(at, "non-ASCII character in raw byte string literal");
    }
    if (mode == Mode::RawCStr && c == 0) {
      fail(at, "null characters in C string literals are not supported");
    }
  }
}

char32_t Lexer::escape(std::size_t& at, std::size_t last, Mode mode) const {
  std::size_t slash = at;
  std::size_t p = at + 1;
  if (p >= last) fail(slash, "invalid trailing slash in literal");
  char32_t c = peek(p);
  p = after(p);
  char32_t value = 0;
  switch (c) {
    case '"':
    case '\\':
    case '\'':
      value = c;
      break;
    case 'n':
      value = '\n';
      break;
    case 'r':
      value = '\r';
      break;
    case 't':
      value = '\t';
      break;
    case '0':
      value = 0;
      break;
    case 'x': {
      for (int k = 0; k < 2; ++k) {
        if (p >= last) fail(slash, "numeric character escape is too short");
        char32_t d = peek(p);
        if (!is_hex_digit(d)) {
          fail(p, "invalid character in numeric character escape: `" +
                      shown(d) + "`");
        }
        value = value * 16 + static_cast<char32_t>(hex_value(d));
        p = after(p);
      }
      bool high_bytes =
          mode == Mode::Byte || mode == Mode::ByteStr || mode == Mode::CStr;
      if (value > 0x7F && !high_bytes) fail(slash, "out of range hex escape");
      break;
    }
    case 'u':
      value = unicode_escape(slash, p, last, mode);
      break;
    default:
      fail(slash, std::string(is_byte_mode(mode) ? "unknown byte escape"
                                                 : "unknown character escape") +
                      ": `" + shown(c) + "`");
  }
  at = p;
  return value;
}

char32_t Lexer::unicode_escape(std::size_t slash, std::size_t& at,
                               std::size_t last, Mode mode) const {
  if (at >= last || src_[at] != '{') {
    fail(slash, "incorrect unicode escape sequence");
  }
  ++at;
  if (at >= last) fail(slash, "unterminated unicode escape");
  char32_t c = peek(at);
  if (c == '_') fail(at, "invalid start of unicode escape: `_`");
  if (c == '}') fail(slash, "empty unicode escape");
  std::uint32_t value = 0;
  int digits = 0;
  for (;;) {
    if (at >= last) fail(slash, "unterminated unicode escape");
    c = peek(at);
    if (c == '}') break;
    if (c != '_') {
      if (!is_hex_digit(c)) {
        fail(at, "invalid character in unicode escape: `" + shown(c) + "`");
      }
      // Past six digits the value no longer matters: the escape is overlong.
      if (++digits <= 6) value = value * 16 + hex_value(c);
    }
    at = after(at);
  }
  ++at;
  if (digits > 6) fail(slash, "overlong unicode escape");
  if (is_byte_mode(mode)) fail(slash, "unicode escape in byte string");
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    fail(slash, "invalid unicode character escape");
  }
  return value;
}

}  // namespace

bool is_ident_start(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || c == '_';
  return in_ranges(kXidStart, c);
}

bool is_ident_continue(char32_t c) {
  if (c < 0x80) return is_ascii_letter(c) || is_digit(c) || c == '_';
  return in_ranges(kXidContinue, c);
}

void position_of(std::string_view source, std::size_t offset,
                 std::uint32_t& line, std::uint32_t& column) {
  offset = std::min(offset, source.size());
  line = 1;
  column = 1;
  for (std::size_t at = 0; at < offset; ++at) {
    auto b = static_cast<unsigned char>(source[at]);
    if (b == '\n') {
      ++line;
      column = 1;
    } else if ((b & 0xC0) != 0x80) {
      // Each byte that is not a continuation byte begins a character.
      ++column;
    }
  }
  // A byte order mark is not a column.
  if (line == 1 && offset >= 3 && source.substr(0, 3) == "\xEF\xBB\xBF") {
    --column;
  }
}

Lexed lex(std::string_view source) {
  Lexed out;
  std::size_t bad = invalid_utf8_at(source);
  try {
    if (bad != std::string_view::npos) fail(bad, "invalid UTF-8");
    if (source.size() >= 0xFFFFFFFFu) fail(0, "source larger than 4 GiB");
    Lexer(source, out).run();
  } catch (LexFailure& failure) {
    Lexed failed;
    failed.ok = false;
    failed.error.message = std::move(failure.message);
    failed.error.offset = failure.offset;
    position_of(source, failure.offset, failed.error.line, failed.error.column);
    return failed;
  }
  return out;
}

}  // namespace quorvel::lexer
