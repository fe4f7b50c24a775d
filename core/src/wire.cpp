#include "wire.h"

#include <cstdio>
#include <utility>

#include "failure.h"
#include "wire_writer.h"

namespace quorvel::wire {

namespace {

using detail::delimiter_byte;
using detail::punct_char;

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

// Stores the low `bytes` bytes of `value`, least significant first, at
// `at`; returns the byte after them.
char* put_le(char* at, std::uint64_t value, std::size_t bytes) {
  for (std::size_t k = 0; k < bytes; ++k) {
    at[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
  }
  return at + bytes;
}

// A text record at `at`: tag, u32 length, text; returns the byte after it.
char* text_record(char* at, std::uint8_t tag, Str text) {
  if (text.size() > 0xFFFFFFFFu) misuse("token text longer than 4 GiB");
  at[0] = static_cast<char>(tag);
  at = put_le(at + 1, text.size(), 4);
  for (std::size_t k = 0; k < text.size(); ++k) at[k] = text[k];
  return at + text.size();
}

// Commits to `out` the bytes written after its end up to `at`, makes room
// for `bytes` more, at least doubling its capacity, and returns its new end.
[[gnu::noinline]] char* regrow(Text& out, char* at, std::size_t bytes) {
  out.extend(static_cast<std::size_t>(at - out.end()));
  std::size_t doubled = 2 * out.capacity();
  std::size_t needed = out.size() + bytes;
  out.reserve(doubled > needed ? doubled : needed);
  return out.end();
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
  const std::size_t count = tokens.size();
  Text out;
  out.reserve(count * 8 > 64 ? count * 8 : 64);
  // Records are written at `at`, a local cursor, and committed to `out`
  // when it grows and at the end: stores through the text's own members
  // would reload them after every byte written.
  char* at = out.end();
  char* limit = out.data() + out.capacity();
  auto room = [&](std::size_t bytes) {
    if (static_cast<std::size_t>(limit - at) < bytes) {
      at = regrow(out, at, bytes);
      limit = out.data() + out.capacity();
    }
  };
  // The end of the innermost open group (`count` outside every group),
  // and those of the groups around it.
  std::size_t group_end = count;
  List<std::size_t> ends;
  for (std::size_t i = 0; i < count; ++i) {
    while (group_end == i) {
      room(1);
      *at++ = static_cast<char>(kClose);
      group_end = ends.back();
      ends.pop_back();
    }
    const Token& t = tokens[i];
    if (t.is_group()) {
      if (t.size == 0) misuse("a group was opened and never closed");
      if (t.size > group_end - i) misuse("malformed token tree extent");
      room(6);
      at[0] = static_cast<char>(kOpen);
      at[1] = static_cast<char>(delimiter_byte(t.delimiter));
      at = put_le(at + 2, t.span, 4);
      ends.push_back(group_end);
      group_end = i + t.size;
      continue;
    }
    if (t.size != 1) misuse("malformed token tree extent");
    if (t.span != kCallSite) {
      room(5);
      at[0] = static_cast<char>(kCopy);
      at = put_le(at + 1, t.span, 4);
      continue;
    }
    switch (t.kind) {
      case TokenKind::Ident:
        room(5 + t.text.size());
        at = text_record(at, t.raw ? kRaw : kIdent, t.text);
        continue;
      case TokenKind::Punct:
        room(2);
        at[0] = static_cast<char>(t.joint() ? kJoint : kAlone);
        at[1] = punct_char(t);
        at += 2;
        continue;
      case TokenKind::Literal:
      case TokenKind::Group:
        break;
    }
    std::uint64_t value = 0;
    switch (t.literal) {
      case LiteralKind::String:
        room(5 + t.text.size());
        at = text_record(at, kString, t.text);
        continue;
      case LiteralKind::UsizeSuffixed:
      case LiteralKind::Unsuffixed:
        if (parse_u64(t.text, value)) {
          room(9);
          at[0] = static_cast<char>(
              t.literal == LiteralKind::UsizeSuffixed ? kUsize : kInteger);
          at = put_le(at + 1, value, 8);
          continue;
        }
        break;
      case LiteralKind::Source:
        break;
    }
    Text source = literal_source_text(t);
    room(5 + source.size());
    at = text_record(at, kSource, source);
  }
  room(ends.size());
  for (std::size_t k = ends.size(); k != 0; --k) {
    *at++ = static_cast<char>(kClose);
  }
  out.extend(static_cast<std::size_t>(at - out.end()));
  return out;
}

}  // namespace quorvel::wire
