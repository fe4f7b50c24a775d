#include "wire.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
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

// Stores `value` at `at`, least significant byte first, and returns the
// byte after it; get_le reads such a value back. On a little-endian machine
// those are the value's own bytes, stored and loaded at once: the build does
// not merge the stores or loads of single bytes.
template <typename U>
char* put_le(char* at, U value) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t k = 0; k < sizeof value; ++k) {
    at[k] = static_cast<char>((value >> (8 * k)) & 0xFF);
  }
#else
  std::memcpy(at, &value, sizeof value);
#endif
  return at + sizeof value;
}

template <typename U>
U get_le(const char* at) {
  U value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  for (std::size_t k = 0; k < sizeof value; ++k) {
    value |= static_cast<U>(static_cast<std::uint8_t>(at[k])) << (8 * k);
  }
#else
  std::memcpy(&value, at, sizeof value);
#endif
  return value;
}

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
    out = get_le<std::uint32_t>(bytes_.data() + pos_);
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

// Copies `n` bytes, at least sizeof(W) and at most twice that, as a first
// and a last word, which may overlap.
template <typename W>
void copy_ends(char* to, const char* from, std::size_t n) {
  W first = 0;
  W last = 0;
  std::memcpy(&first, from, sizeof first);
  std::memcpy(&last, from + n - sizeof last, sizeof last);
  std::memcpy(to, &first, sizeof first);
  std::memcpy(to + n - sizeof last, &last, sizeof last);
}

// Copies `n` bytes from `from` to `to`. Most texts are names of a few bytes:
// up to 16 are copied in at most three loads and stores, which may overlap,
// without a call; names of 4 to 8 bytes, the most common, are tested first.
inline void copy_text(char* to, const char* from, std::size_t n) {
  if (n - 4 <= 4) {
    copy_ends<std::uint32_t>(to, from, n);
  } else if (n < 4) {
    if (n == 0) return;
    // The first, the middle and the last byte.
    to[0] = from[0];
    to[n / 2] = from[n / 2];
    to[n - 1] = from[n - 1];
  } else if (n <= 16) {
    copy_ends<std::uint64_t>(to, from, n);
  } else {
    std::memcpy(to, from, n);
  }
}

// The encoder keeps this many bytes of room past its cursor at the start of
// every token and before every CLOSE: enough for every record but a text
// record of a longer text, which makes its own room.
constexpr std::size_t kRoom = 16;

// A text record at `at`, which has room for it: tag, u32 length, text;
// returns the byte after it.
char* text_record(char* at, std::uint8_t tag, Str text) {
  at[0] = static_cast<char>(tag);
  put_le(at + 1, static_cast<std::uint32_t>(text.size()));
  copy_text(at + 5, text.data(), text.size());
  return at + 5 + text.size();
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

// Where the room of kRoom bytes past the encoder's cursor ends.
char* room_stop(Text& out) { return out.data() + out.capacity() - kRoom; }

// Makes room in `out` for a text record of `bytes` bytes of text at `at`, a
// text longer than the kRoom bytes already there hold, and returns where to
// write it.
char* text_room(Text& out, char* at, std::size_t bytes) {
  if (bytes > 0xFFFFFFFFu) misuse("token text longer than 4 GiB");
  if (room_stop(out) + kRoom - at < static_cast<std::ptrdiff_t>(5 + bytes)) {
    at = regrow(out, at, 5 + bytes);
  }
  return at;
}

// Whether a text record of `text` fits in the kRoom bytes past the cursor.
bool fits_room(Str text) { return text.size() <= kRoom - 5; }

// The record of a new literal at `at`, where kRoom bytes are free; returns
// the byte after it. Literals are few: out of line, they leave the
// encoder's loop its registers.
[[gnu::noinline]] char* literal_record(Text& out, char* at, const Token& t) {
  std::uint64_t value = 0;
  switch (t.literal) {
    case LiteralKind::String:
      if (!fits_room(t.text)) at = text_room(out, at, t.text.size());
      return text_record(at, kString, t.text);
    case LiteralKind::UsizeSuffixed:
    case LiteralKind::Unsuffixed:
      if (parse_u64(t.text, value)) {
        at[0] = static_cast<char>(
            t.literal == LiteralKind::UsizeSuffixed ? kUsize : kInteger);
        return put_le(at + 1, value);
      }
      break;
    case LiteralKind::Source:
      break;
  }
  Text source = literal_source_text(t);
  if (!fits_room(source)) at = text_room(out, at, source.size());
  return text_record(at, kSource, source);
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
  const Token* const first = tokens.data();
  const Token* const last = first + tokens.size();
  Text out;
  out.reserve(tokens.size() * 8 > 64 ? tokens.size() * 8 : 64);
  // Records are written at `at`, a local cursor, and committed to `out`
  // when it grows and at the end: stores through the text's own members
  // would reload them after every byte written. Past `stop`, fewer than
  // kRoom bytes are left.
  char* at = out.end();
  char* stop = room_stop(out);
  auto make_room = [&] {
    at = regrow(out, at, kRoom);
    stop = room_stop(out);
  };
  // A new leaf has the span kCallSite and the size 1: the two fields,
  // adjacent, are read and compared with those values at once.
  static_assert(offsetof(Token, size) == offsetof(Token, span) + 4);
  const std::uint32_t new_leaf_fields[2] = {kCallSite, 1};
  std::uint64_t new_leaf = 0;
  std::memcpy(&new_leaf, new_leaf_fields, sizeof new_leaf);
  // The end of the innermost open group (`last` outside every group), and
  // those of the groups around it, as indices.
  const Token* group_end = last;
  List<std::size_t> ends;
  const Token* t = first;
  for (;;) {
    for (; t != group_end; ++t) {
      if (at > stop) make_room();
      std::uint64_t span_and_size = 0;
      std::memcpy(&span_and_size, &t->span, sizeof span_and_size);
      if (span_and_size == new_leaf) {
        if (t->kind == TokenKind::Punct) {
          at[0] = static_cast<char>(t->joint() ? kJoint : kAlone);
          at[1] = punct_char(*t);
          at += 2;
          continue;
        }
        if (t->kind == TokenKind::Ident) {
          Str text = t->text;
          if (!fits_room(text)) {
            at = text_room(out, at, text.size());
            stop = room_stop(out);
          }
          at = text_record(at, t->raw ? kRaw : kIdent, text);
          continue;
        }
        if (!t->is_group()) {
          at = literal_record(out, at, *t);
          stop = room_stop(out);
          continue;
        }
        // An empty group, opened below.
      } else if (!t->is_group()) {
        if (t->size != 1) misuse("malformed token tree extent");
        at[0] = static_cast<char>(kCopy);
        at = put_le(at + 1, t->span);
        continue;
      }
      if (t->size == 0) misuse("a group was opened and never closed");
      if (t->size > static_cast<std::size_t>(group_end - t)) {
        misuse("malformed token tree extent");
      }
      at[0] = static_cast<char>(kOpen);
      at[1] = static_cast<char>(delimiter_byte(t->delimiter));
      at = put_le(at + 2, t->span);
      ends.push_back(static_cast<std::size_t>(group_end - first));
      group_end = t + t->size;
    }
    if (ends.empty()) break;
    if (at > stop) make_room();
    *at++ = static_cast<char>(kClose);
    group_end = first + ends.back();
    ends.pop_back();
  }
  out.extend(static_cast<std::size_t>(at - out.end()));
  return out;
}

}  // namespace quorvel::wire
