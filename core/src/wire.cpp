#include "wire.h"

#include <cstdio>
#include <utility>

#include "failure.h"
#include "wire_writer.h"

namespace quorvel::wire {

namespace {

using detail::punct_char;
using detail::walk;
using detail::Writer;

// The smallest number of input bytes that yields one token: a punctuation
// record (tag, span, char) is 6 bytes; a group (OPEN and CLOSE) is 7.
constexpr std::size_t kMinTokenBytes = 6;

constexpr std::size_t kMaxTokens = 0xFFFFFFFFu;

// Reads the input buffer front to back; every read checks the bytes left.
class Reader {
 public:
  explicit Reader(Str bytes) : bytes_(bytes) {}

  bool at_end() const { return pos_ == bytes_.size(); }
  std::size_t position() const { return pos_; }

  bool u8(std::uint8_t& out) {
    if (bytes_.size() - pos_ < 1) return false;
    out = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
  }

  bool u32(std::uint32_t& out) {
    if (bytes_.size() - pos_ < 4) return false;
    out = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      out |= static_cast<std::uint32_t>(
                 static_cast<std::uint8_t>(bytes_[pos_ + k]))
             << (8 * k);
    }
    pos_ += 4;
    return true;
  }

  // A u32 length and that many bytes; the result views into the buffer.
  bool text(Str& out) {
    std::uint32_t length = 0;
    if (!u32(length)) return false;
    if (bytes_.size() - pos_ < length) return false;
    out = bytes_.substr(pos_, length);
    pos_ += length;
    return true;
  }

  // The byte just read, as a one-character view into the buffer.
  Str last_byte() const { return bytes_.substr(pos_ - 1, 1); }

 private:
  Str bytes_;
  std::size_t pos_ = 0;
};

// Clears `tokens`, sets `error` to `what` (a printf format for `value`)
// and " at byte `offset`", and returns false. Out of line and cold: decode
// calls it from every check.
[[gnu::cold]] [[gnu::noinline]] bool decode_failure(List<Token>& tokens,
                                                    Text& error,
                                                    std::size_t offset,
                                                    const char* what,
                                                    unsigned value) {
  tokens.clear();
  char text[96];
  std::snprintf(text, sizeof text, what, value);
  error = concat({text, " at byte "});
  error.append_decimal(offset);
  return false;
}

bool valid_delimiter(std::uint8_t value) { return value <= 3; }

Delimiter to_delimiter(std::uint8_t value) {
  switch (value) {
    case 0:
      return Delimiter::Parenthesis;
    case 1:
      return Delimiter::Bracket;
    case 2:
      return Delimiter::Brace;
    default:
      return Delimiter::None;
  }
}

// Decimal text of an integer literal the builder made: digits only, the
// value within 64 bits.
bool parse_u64(Str text, std::uint64_t& value) {
  constexpr std::uint64_t kMax = ~std::uint64_t{0};
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) return false;
    value = value * 10 + digit;
  }
  return !text.empty();
}

// Runs of new tokens. A RUN record holds the source text of consecutive
// sibling trees the core made (call-site spans), for the host to lex in one
// step: each token preceded by a space, except after joint punctuation.
// Only trees whose text lexes back to the very same tokens go into a run;
// shorter runs cost the host more than the tokens one by one.
constexpr std::size_t kMinRunTokens = 10;

// Marks of `run_marks`, per token.
constexpr std::uint32_t kNotInRun = 1;
constexpr std::uint32_t kNextIsSibling = 2;

// An identifier the host's lexer reads back as one: ASCII, not starting
// with a digit (others keep their own record, which the adapter checks).
bool plain_ident(Str text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// A string whose escaped form is simple: printable ASCII, tab, line feed,
// carriage return.
bool plain_string(Str value) {
  for (char c : value) {
    if ((c < 0x20 || c > 0x7E) && c != '\t' && c != '\n' && c != '\r') {
      return false;
    }
  }
  return true;
}

bool literal_in_run(const Token& t) {
  std::uint64_t value = 0;
  switch (t.literal) {
    case LiteralKind::String:
      return plain_string(t.text);
    case LiteralKind::UsizeSuffixed:
    case LiteralKind::Unsuffixed:
      return parse_u64(t.text, value);
    case LiteralKind::Source:
      break;
  }
  return false;
}

// Punctuation in a run: its spacing must be what the host's lexer gives it
// back. A quote starts a lifetime, joint to a plain identifier; other joint
// punctuation needs punctuation after it, and `//` or `/*` would begin a
// comment.
bool punct_in_run(const Token& t, const Token* next, bool next_in_run) {
  char c = t.text[0];
  bool next_punct = next != nullptr && next_in_run &&
                    next->kind == TokenKind::Punct && next->text[0] != '\'';
  if (c == '\'') {
    return t.joint() && next != nullptr && next_in_run &&
           next->kind == TokenKind::Ident && !next->raw;
  }
  if (!t.joint()) return true;
  return next_punct &&
         !(c == '/' && (next->text[0] == '/' || next->text[0] == '*'));
}

// Counts, for each token index k, the tokens from k on that no run can hold
// (one more entry, 0, for the end): a tree from k of size s can go into a
// run when entries k and k + s are equal. Malformed extents are left out
// of runs, for `walk` to report.
List<std::uint32_t> run_marks(const List<Token>& tokens) {
  std::size_t n = tokens.size();
  List<std::uint32_t> marks;
  marks.resize(n + 1, 0);
  List<std::size_t> ends;
  for (std::size_t k = 0; k < n; ++k) {
    while (!ends.empty() && ends.back() <= k) ends.pop_back();
    std::size_t end = ends.empty() ? n : ends.back();
    const Token& t = tokens[k];
    std::uint32_t mark = 0;
    if (t.span != kCallSite || (!t.is_group() && t.size != 1)) {
      mark = kNotInRun;
    } else {
      switch (t.kind) {
        case TokenKind::Group:
          if (t.size == 0 || t.size > end - k) {
            mark = kNotInRun;
            break;
          }
          if (t.delimiter == Delimiter::None || ends.size() >= kMaxRunDepth) {
            mark = kNotInRun;
          }
          ends.push_back(k + t.size);
          break;
        case TokenKind::Ident:
          if (!plain_ident(t.text)) mark = kNotInRun;
          break;
        case TokenKind::Literal:
          if (!literal_in_run(t)) mark = kNotInRun;
          break;
        case TokenKind::Punct:
          if (t.text.size() != 1) mark = kNotInRun;
          if (k + 1 < end) mark |= kNextIsSibling;
          break;
      }
    }
    marks[k] = mark;
  }
  // Back to front, so that the token after a punctuation is decided.
  std::uint32_t count = 0;
  bool next_in_run = false;
  for (std::size_t k = n; k-- > 0;) {
    std::uint32_t mark = marks[k];
    bool in_run = (mark & kNotInRun) == 0;
    if (in_run && tokens[k].kind == TokenKind::Punct) {
      const Token* next =
          (mark & kNextIsSibling) != 0 ? &tokens[k + 1] : nullptr;
      in_run = punct_in_run(tokens[k], next, next_in_run);
    }
    count += in_run ? 0 : 1;
    marks[k] = count;
    next_in_run = in_run;
  }
  return marks;
}

char closer(Delimiter delimiter) {
  return delimiter == Delimiter::Parenthesis ? ')'
         : delimiter == Delimiter::Bracket   ? ']'
                                             : '}';
}

// Writes tokens [first, last), trees that `run_marks` let into a run, as a
// RUN record.
void write_run(const List<Token>& tokens, std::size_t first, std::size_t last,
               Writer& w) {
  w.u8(kRun);
  std::size_t start = w.begin_text();
  List<std::size_t> open;  // the open groups' indices
  bool joint = false;
  for (std::size_t k = first; k <= last; ++k) {
    while (!open.empty() && open.back() + tokens[open.back()].size <= k) {
      char* at = w.room(2);
      at[0] = ' ';
      at[1] = closer(tokens[open.back()].delimiter);
      w.commit(at + 2);
      open.pop_back();
    }
    if (k == last) break;
    const Token& t = tokens[k];
    // The longest text: an escaped string, or `r#` and a name.
    char* at = w.room(2 * t.text.size() + 8);
    if (!joint) *at++ = ' ';
    joint = false;
    std::uint64_t value = 0;
    switch (t.kind) {
      case TokenKind::Group:
        *at++ = t.delimiter == Delimiter::Parenthesis ? '('
                : t.delimiter == Delimiter::Bracket   ? '['
                                                      : '{';
        open.push_back(k);
        break;
      case TokenKind::Ident:
        if (t.raw) {
          *at++ = 'r';
          *at++ = '#';
        }
        for (char c : t.text) *at++ = c;
        break;
      case TokenKind::Punct:
        *at++ = t.text[0];
        joint = t.joint();
        break;
      case TokenKind::Literal:
        if (t.literal != LiteralKind::String) {
          w.commit(at);
          parse_u64(t.text, value);
          w.piece_decimal(value);
          if (t.literal == LiteralKind::UsizeSuffixed) w.piece("usize");
          continue;
        }
        *at++ = '"';
        for (char c : t.text) {
          char escaped = c == '"'    ? '"'
                         : c == '\\' ? '\\'
                         : c == '\n' ? 'n'
                         : c == '\t' ? 't'
                         : c == '\r' ? 'r'
                                     : '\0';
          if (escaped != '\0') {
            *at++ = '\\';
            c = escaped;
          }
          *at++ = c;
        }
        *at++ = '"';
        break;
    }
    w.commit(at);
  }
  w.end_text(start);
}

}  // namespace

bool decode(Str bytes, TokenStream& out, Text& error) {
  List<Token>& tokens = out.mutable_tokens();
  tokens.clear();
  tokens.reserve(bytes.size() / kMinTokenBytes);
  // Open groups, two entries each: the index of the group token, then the
  // byte offset of its OPEN.
  List<std::size_t> open;
  Reader reader(bytes);

  auto fail = [&](std::size_t offset, const char* what, unsigned value = 0) {
    return decode_failure(tokens, error, offset, what, value);
  };

  while (!reader.at_end()) {
    std::size_t start = reader.position();
    std::uint8_t tag = 0;
    reader.u8(tag);
    if (tag == kClose) {
      if (open.empty()) return fail(start, "CLOSE without an open group");
      std::size_t at = open[open.size() - 2];
      open.truncate(open.size() - 2);
      tokens[at].size = static_cast<std::uint32_t>(tokens.size() - at);
      continue;
    }
    if (tag != kOpen && tag != kIdent && tag != kRaw && tag != kAlone &&
        tag != kJoint && tag != kLiteral) {
      return fail(start, "unknown tag 0x%02x", tag);
    }
    if (tokens.size() == kMaxTokens) {
      return fail(start, "too many tokens");
    }
    Token t;
    t.size = 1;
    switch (tag) {
      case kOpen: {
        std::uint8_t delimiter = 0;
        if (!reader.u8(delimiter) || !reader.u32(t.span)) {
          return fail(start, "truncated OPEN record");
        }
        if (!valid_delimiter(delimiter)) {
          return fail(start, "invalid delimiter %u", delimiter);
        }
        t.kind = TokenKind::Group;
        t.delimiter = to_delimiter(delimiter);
        open.push_back(tokens.size());
        open.push_back(start);
        break;
      }
      case kIdent:
      case kRaw:
      case kLiteral: {
        if (!reader.u32(t.span) || !reader.text(t.text)) {
          return fail(start, "truncated record");
        }
        if (t.text.empty()) return fail(start, "empty token text");
        t.kind = tag == kLiteral ? TokenKind::Literal : TokenKind::Ident;
        t.raw = tag == kRaw;
        break;
      }
      default: {  // kAlone, kJoint
        std::uint8_t c = 0;
        if (!reader.u32(t.span) || !reader.u8(c)) {
          return fail(start, "truncated punctuation record");
        }
        if (!is_punct_char(static_cast<char>(c))) {
          return fail(start, "invalid punctuation character 0x%02x", c);
        }
        t.kind = TokenKind::Punct;
        t.spacing = tag == kJoint ? Spacing::Joint : Spacing::Alone;
        t.text = reader.last_byte();
        break;
      }
    }
    tokens.push_back(t);
  }
  if (!open.empty()) {
    return fail(open.back(), "unclosed group opened");
  }
  return true;
}

Text encode(const TokenStream& stream) {
  const List<Token>& tokens = stream.tokens();
  Writer w(tokens.size() * 8);
  List<std::uint32_t> marks = run_marks(tokens);
  // No run starts before this index: the trees there are in a shorter one.
  std::size_t short_until = 0;
  auto run = [&](std::size_t first, std::size_t limit) -> std::size_t {
    if (first < short_until || marks[first] != marks[first + 1]) return 0;
    std::size_t last = first;
    while (last < limit) {
      std::size_t size = tokens[last].size;
      if (size == 0 || size > limit - last) break;
      if (marks[last + size] != marks[last]) break;
      last += size;
    }
    if (last - first < kMinRunTokens) {
      short_until = last;
      return 0;
    }
    write_run(tokens, first, last, w);
    return last - first;
  };
  walk(
      tokens, w,
      [&](const Token& t) {
        if (t.span != kCallSite) {
          w.u8(kCopy);
          w.u32(t.span);
          return;
        }
        switch (t.kind) {
          case TokenKind::Ident:
            w.u8(t.raw ? kRaw : kIdent);
            w.text(t.text);
            return;
          case TokenKind::Punct:
            w.u8(t.joint() ? kJoint : kAlone);
            w.u8(static_cast<std::uint8_t>(punct_char(t)));
            return;
          case TokenKind::Literal:
            break;
          case TokenKind::Group:
            return;  // written by `walk`
        }
        std::uint64_t value = 0;
        switch (t.literal) {
          case LiteralKind::String:
            w.u8(kString);
            w.text(t.text);
            return;
          case LiteralKind::UsizeSuffixed:
          case LiteralKind::Unsuffixed:
            if (parse_u64(t.text, value)) {
              w.u8(t.literal == LiteralKind::UsizeSuffixed ? kUsize : kInteger);
              w.u64(value);
              return;
            }
            break;
          case LiteralKind::Source:
            break;
        }
        w.u8(kSource);
        w.text(literal_source_text(t));
      },
      run);
  return w.take();
}

}  // namespace quorvel::wire
