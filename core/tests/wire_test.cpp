/*
 * Pins the wire format from both sides: decode is fed records written byte by byte, and the
 * results of encode and encode_input are compared with records written the same way. The Bytes
 * builder supplies those records, and one shared sample stream serves the decoding, round-trip and
 * truncation tests. Output streams come from Builder, sometimes with sizes or spans overwritten
 * afterwards to reach the error paths. Malformed input makes decode return false with a message,
 * while a broken output stream makes the encoders throw InternalError. Decoded token texts point
 * into the input buffer, so a test must keep that buffer alive while it reads them.
 */
#include "wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "test_util.h"
#include "text.h"
#include "tokens.h"
#include "wire_input.h"

namespace quorvel::wire {
namespace {

// Writes wire records by hand, so the tests do not depend on the encoder.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v) {
    s_.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    // Least significant byte first, whatever the host's byte order: 0x01020304 is written as 04 03
    // 02 01.
    for (int k = 0; k < 4; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Bytes& u64(std::uint64_t v) {
    for (int k = 0; k < 8; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Bytes& text(std::string_view t) {
    // The length goes first as four bytes and no terminator follows, so "pub" becomes 03 00 00 00
    // and then the three letters.
    u32(static_cast<std::uint32_t>(t.size()));
    s_.append(t);
    return *this;
  }
  // The delimiter codes are 0 for parentheses, 1 for brackets, 2 for braces and 3 for an invisible
  // group. Nothing is checked here, which lets the malformed cases write code 4. The record has no
  // size field: a group's extent follows from where its CLOSE stands.
  Bytes& open(std::uint8_t delimiter, std::uint32_t span) {
    return u8(kOpen).u8(delimiter).u32(span);
  }
  Bytes& close() { return u8(kClose); }
  // The span comes before the length-prefixed text, so ident(1, "pub") takes 1 + 4 + 4 + 3 = 12
  // bytes.
  Bytes& ident(std::uint32_t span, std::string_view t) {
    return u8(kIdent).u32(span).text(t);
  }
  Bytes& raw(std::uint32_t span, std::string_view t) {
    return u8(kRaw).u32(span).text(t);
  }
  // The character is one bare byte without a length, which makes a punctuation record six bytes
  // long.
  Bytes& alone(std::uint32_t span, char c) {
    return u8(kAlone).u32(span).u8(static_cast<std::uint8_t>(c));
  }
  Bytes& joint(std::uint32_t span, char c) {
    return u8(kJoint).u32(span).u8(static_cast<std::uint8_t>(c));
  }
  Bytes& literal(std::uint32_t span, std::string_view t) {
    return u8(kLiteral).u32(span).text(t);
  }
  // Refers to the builder's own string. At the end of a chain on a temporary Bytes() the result
  // has to be copied in the same expression, as storing it in a std::string does; a reference kept
  // longer would dangle.
  const std::string& str() const { return s_; }

 private:
  std::string s_;
};

// `pub enum r#E { A = 1u8, B(x), }` plus an invisible group, every record
// kind of the input encoding inside one outer group, so that every proper
// prefix is malformed.
std::string every_record_kind() {
  // The span arguments count up from 0 in the order the tokens open, so each token's span equals
  // its index in the decoded list. A new record has to keep that numbering, and the indices and
  // sizes checked in EveryRecordKind change with it.
  return Bytes()
      .open(3, 0)
      .ident(1, "pub")
      .ident(2, "enum")
      .raw(3, "E")
      .open(2, 4)
      .ident(5, "A")
      .alone(6, '=')
      .literal(7, "1u8")
      .alone(8, ',')
      .ident(9, "B")
      .open(0, 10)
      .ident(11, "x")
      .close()
      .joint(12, ':')
      .alone(13, ':')
      .open(1, 14)
      .close()
      .close()
      .close()
      .str();
}

// The tokens' texts view `bytes`, so the caller's buffer must outlive the returned list. A failed
// decode is reported but does not stop the calling test, which is why callers should check the
// size before indexing.
List<Token> decoded(std::string_view bytes) {
  TokenStream out;
  Text error;
  EXPECT_TRUE(decode(bytes, out, error)) << error;
  return out.tokens();
}

TEST(WireDecode, EveryRecordKind) {
  std::string bytes = every_record_kind();
  List<Token> t = decoded(bytes);
  // Fatal on purpose: the checks below index up to t[14].
  ASSERT_EQ(t.size(), 15u);
  for (std::size_t i = 0; i < t.size(); ++i) EXPECT_EQ(t[i].span, i);

  EXPECT_TRUE(t[0].is_group(Delimiter::None));
  // A group's size counts the group token itself and everything nested in it. The outer group
  // therefore covers all 15 tokens, the brace at 4 covers 4 to 14, which is 11, and the empty
  // bracket at 14 has size 1.
  EXPECT_EQ(t[0].size, 15u);
  EXPECT_TRUE(t[1].is_ident("pub"));
  EXPECT_TRUE(t[3].is_ident());
  EXPECT_TRUE(t[3].raw);
  EXPECT_EQ(t[3].text, "E");
  EXPECT_TRUE(t[4].is_group(Delimiter::Brace));
  EXPECT_EQ(t[4].size, 11u);
  EXPECT_TRUE(t[6].is_punct('='));
  EXPECT_FALSE(t[6].joint());
  EXPECT_TRUE(t[7].is_literal());
  EXPECT_EQ(t[7].literal, LiteralKind::Source);
  EXPECT_EQ(t[7].text, "1u8");
  EXPECT_TRUE(t[10].is_group(Delimiter::Parenthesis));
  EXPECT_EQ(t[10].size, 2u);
  EXPECT_TRUE(t[12].is_punct(':'));
  EXPECT_TRUE(t[12].joint());
  EXPECT_FALSE(t[13].joint());
  EXPECT_TRUE(t[14].is_group(Delimiter::Bracket));
  EXPECT_EQ(t[14].size, 1u);

  // Texts are views into the buffer.
  const char* begin = bytes.data();
  // One past the last byte, which a text ending exactly at the buffer's end may equal, hence the
  // inclusive comparison below.
  const char* end = bytes.data() + bytes.size();
  for (const Token& token : t) {
    if (token.is_group()) continue;
    EXPECT_GE(token.text.data(), begin);
    EXPECT_LE(token.text.data() + token.text.size(), end);
  }
}

TEST(WireDecode, EmptyBufferIsAnEmptyStream) {
  EXPECT_TRUE(decoded("").empty());
}

TEST(WireRoundTrip, InputBytesSurviveDecodeAndEncode) {
  std::string bytes = every_record_kind();
  TokenStream stream;
  Text error;
  ASSERT_TRUE(decode(bytes, stream, error)) << error;
  EXPECT_EQ(encode_input(stream), bytes);
}

TEST(WireRoundTrip, BuiltStreamSurvivesEncodeInputAndDecode) {
  TokenStream built;
  Builder b(built);
  // The first piece leaves the brace of `impl` open, so the identifier and the literals land
  // inside it until the last piece closes it. The unsuffixed literal is the largest 64-bit value,
  // 2^64 - 1, and the string holds quotes and a newline that need escaping in source form.
  b.code("impl < 'a > X for Y { fn f ( & self ) -> u8 { }")
      .ident_owned("r#type")
      .string_literal("a \"b\"\n")
      .usize_literal(7)
      .unsuffixed_literal(18446744073709551615u)
      .source_literal("b'x'")
      .code("}");
  List<Token>& tokens = built.mutable_tokens();
  // Distinct spans make a lost or swapped span show up in the comparison below.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    tokens[i].span = static_cast<std::uint32_t>(i);
  }

  TokenStream back;
  Text error;
  // Must stay alive as long as `back`, whose texts point into it.
  std::string bytes(encode_input(built));
  ASSERT_TRUE(decode(bytes, back, error)) << error;
  ASSERT_EQ(back.tokens().size(), tokens.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const Token& a = tokens[i];
    const Token& z = back.tokens()[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(z.kind, a.kind);
    EXPECT_EQ(z.span, a.span);
    // Sizes are not in the encoded bytes; decode rebuilds them from the nesting of OPEN and CLOSE.
    EXPECT_EQ(z.size, a.size);
    EXPECT_EQ(z.raw, a.raw);
    if (a.is_group()) {
      EXPECT_EQ(z.delimiter, a.delimiter);
    } else if (a.is_literal()) {
      // Input literals are always source text.
      EXPECT_EQ(z.text, literal_source_text(a));
    } else {
      EXPECT_EQ(z.text, a.text);
      // Spacing is compared for punctuation alone, since the other records do not carry it.
      if (a.kind == TokenKind::Punct) {
        EXPECT_EQ(z.spacing, a.spacing);
      }
    }
  }
}

TEST(WireRoundTrip, HundredThousandNestedGroups) {
  // A decoder or encoder that recursed once per level would need 100000 stack frames here.
  constexpr std::uint32_t kDepth = 100000;
  Bytes b;
  // `i % 4` cycles through the four delimiter codes, invisible groups included.
  for (std::uint32_t i = 0; i < kDepth; ++i) b.open(i % 4, i);
  b.ident(kDepth, "x");
  for (std::uint32_t i = 0; i < kDepth; ++i) b.close();

  TokenStream stream;
  Text error;
  ASSERT_TRUE(decode(b.str(), stream, error)) << error;
  const List<Token>& t = stream.tokens();
  ASSERT_EQ(t.size(), kDepth + 1);
  EXPECT_EQ(t[0].size, kDepth + 1);
  // The innermost group holds just the leaf: itself plus `x` makes 2.
  EXPECT_EQ(t[kDepth - 1].size, 2u);
  EXPECT_TRUE(t[kDepth].is_ident("x"));
  EXPECT_EQ(encode_input(stream), b.str());

  // The answer copies every group and the leaf by span.
  Bytes answer;
  for (std::uint32_t i = 0; i < kDepth; ++i) answer.open(i % 4, i);
  answer.u8(kCopy).u32(kDepth);
  for (std::uint32_t i = 0; i < kDepth; ++i) answer.close();
  EXPECT_EQ(encode(stream), answer.str());
}

TEST(WireEncode, NewTokensByKindAndCopiesBySpan) {
  // Kept in a named variable because the tokens of `in` view its bytes. The decoded list is
  // `Color` at 0, the brace group at 1 and `Red` at 2.
  Bytes input = Bytes().ident(0, "Color").open(2, 1).ident(2, "Red").close();
  TokenStream in;
  Text error;
  ASSERT_TRUE(decode(input.str(), in, error)) << error;

  TokenStream out;
  Builder b(out);
  // Copying tokens()[1] brings the group along with its contents, so `Red` appears in the answer
  // too. The brace opened by "{ ::" stays open until "( ) }".
  b.code("impl")
      .copy(in.tokens()[0])
      .code("{ ::")
      .ident_owned("r#match")
      .lifetime("a")
      .string_literal("{}")
      .usize_literal(3)
      .unsuffixed_literal(42)
      .source_literal("1.5f32")
      .code("( ) }")
      .copy(in.tokens()[1]);

  // New leaves carry no span, so their tag is followed directly by the text or value and the
  // ident() and raw() helpers do not fit. New groups do carry one, kCallSite. The raw identifier
  // drops its `r#` because the tag says it, and the lifetime becomes a joint quote followed by an
  // identifier.
  std::string expected = Bytes()
                             .u8(kIdent)
                             .text("impl")
                             .u8(kCopy)
                             .u32(0)
                             .open(2, kCallSite)
                             .u8(kJoint)
                             .u8(':')
                             .u8(kAlone)
                             .u8(':')
                             .u8(kRaw)
                             .text("match")
                             .u8(kJoint)
                             .u8('\'')
                             .u8(kIdent)
                             .text("a")
                             .u8(kString)
                             .text("{}")
                             .u8(kUsize)
                             .u64(3)
                             .u8(kInteger)
                             .u64(42)
                             .u8(kSource)
                             .text("1.5f32")
                             .open(0, kCallSite)
                             .close()
                             .close()
                             .open(2, 1)
                             .u8(kCopy)
                             .u32(2)
                             .close()
                             .str();
  EXPECT_EQ(encode(out), expected);
}

TEST(WireEncode, GroupsEndingTogetherCloseInOrder) {
  TokenStream out;
  // The sizes are 3, 2 and 1 at indices 0, 1 and 2, so all three groups end at index 3. Their
  // CLOSE records must all come before `x`.
  Builder(out).code("( [ { } ] ) x");
  std::string expected = Bytes()
                             .open(0, kCallSite)
                             .open(1, kCallSite)
                             .open(2, kCallSite)
                             .close()
                             .close()
                             .close()
                             .u8(kIdent)
                             .text("x")
                             .str();
  EXPECT_EQ(encode(out), expected);
}

TEST(WireEncode, RejectsUnclosedGroup) {
  TokenStream out;
  // The function's own braces are balanced; the one left open belongs to `impl`.
  Builder(out).code("impl X { fn f() {}");
  EXPECT_THROW(encode(out), InternalError);
  EXPECT_THROW(encode_input(out), InternalError);
}

// Texts of every length from empty to past the room the encoder keeps, each
// after a record that leaves the cursor at a different offset, into an
// answer that must grow: the text's bytes are copied in pieces that depend
// on its length. The expected bytes are written after the encoding, so that
// no buffer freed with them lends the encoder their contents.
TEST(WireEncode, TextsOfEveryLength) {
  const std::string letters =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  // The start shifts with the length so that neighbouring texts differ: n = 13 starts at 6 and
  // gives "ghijklmnopqrs". The furthest reach is below 6 + 40 = 46 letters, within the 52
  // available, so substr does not shorten any text.
  auto value = [&](std::size_t n) { return letters.substr(n % 7, n); };
  constexpr std::size_t kLongest = 40;
  TokenStream out;
  Builder b(out);
  for (std::size_t n = 0; n <= kLongest; ++n) {
    // value(n) is a temporary, so its characters are put in the stream's storage before a token
    // refers to them.
    b.string_literal(out.store(value(n)));
    // An identifier needs at least one character, so length 0 is tried with the string literal
    // alone.
    if (n != 0) b.ident_owned(out.store(value(n)));
    b.code(";");
  }
  std::string answer = encode(out);
  Bytes expected;
  for (std::size_t n = 0; n <= kLongest; ++n) {
    expected.u8(kString).text(value(n));
    if (n != 0) expected.u8(kIdent).text(value(n));
    expected.u8(kAlone).u8(';');
  }
  EXPECT_EQ(answer, expected.str());
}

TEST(WireEncode, RejectsBrokenExtents) {
  // The size and span to force onto one token of a well-formed stream. A span of kCallSite marks
  // the token as new, while 7 makes it a copy from the input, so both leaf paths are covered.
  struct Case {
    const char* name;
    std::size_t token;
    std::uint32_t size;
    std::uint32_t span;
  };
  // Tokens of `( [ x ] ) y z`: `(` 0 (size 4), `[` 1 (size 2), `x` 2,
  // `y` 3, `z` 4.
  const Case cases[] = {
      {"group past the end of the stream", 0, 6, kCallSite},
      {"group past the end of its parent", 1, 4, kCallSite},
      {"new leaf of two tokens", 3, 2, kCallSite},
      {"new leaf of no tokens", 4, 0, kCallSite},
      {"copied leaf of two tokens", 2, 2, 7},
      {"copied leaf of no tokens", 4, 0, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh stream for each case keeps one case's damage out of the next. With size 4 the group
    // at 1 would end at 5, inside the stream but past its parent's end at 4. With size 2 the leaf
    // `y` at 3 ends exactly at the stream's end, so a bounds check alone would accept it.
    TokenStream out;
    Builder(out).code("( [ x ] ) y z");
    Token& t = out.mutable_tokens()[c.token];
    t.size = c.size;
    t.span = c.span;
    EXPECT_THROW(encode(out), InternalError);
  }
}

// The cases use designated initializers, which must follow the order of these members.
struct Malformed {
  const char* name;
  std::string bytes;
  // A part of the expected error text.
  const char* error;
};

TEST(WireDecode, RejectsMalformedBuffers) {
  // Byte offsets in the messages count from the start of the buffer: ident(0, "a") fills 1 + 4 + 4
  // + 1 = 10 bytes, so the tag after it is at byte 10. The length 0xFFFFFFFF would wrap a 32-bit
  // sum of position and length, and 4 with three bytes left is the nearest miss.
  const Malformed cases[] = {
      {.name = "unknown tag",
       .bytes = Bytes().ident(0, "a").u8(0x0D).str(),
       .error = "unknown tag 0x0d at byte 10"},
      {.name = "output-only tag",
       .bytes = Bytes().u8(kCopy).u32(0).str(),
       .error = "unknown tag 0x08"},
      {.name = "zero tag",
       .bytes = Bytes().u8(0).str(),
       .error = "unknown tag"},
      {.name = "bad delimiter",
       .bytes = Bytes().open(4, 0).close().str(),
       .error = "invalid delimiter 4"},
      {.name = "stray CLOSE",
       .bytes = Bytes().ident(0, "a").close().str(),
       .error = "CLOSE without an open group at byte 10"},
      {.name = "CLOSE after balanced group",
       .bytes = Bytes().open(0, 0).close().close().str(),
       .error = "CLOSE without an open group"},
      {.name = "unclosed OPEN",
       .bytes = Bytes().open(0, 0).open(1, 1).close().str(),
       .error = "unclosed group opened at byte 0"},
      {.name = "huge length",
       .bytes = Bytes().u8(kIdent).u32(0).u32(0xFFFFFFFFu).u8('a').str(),
       .error = "truncated record"},
      {.name = "length one past the end",
       .bytes =
           Bytes().u8(kLiteral).u32(0).u32(4).u8('1').u8('2').u8('3').str(),
       .error = "truncated record"},
      {.name = "empty identifier",
       .bytes = Bytes().ident(0, "").str(),
       .error = "empty token text"},
      {.name = "empty literal",
       .bytes = Bytes().literal(0, "").str(),
       .error = "empty token text"},
      {.name = "letter as punctuation",
       .bytes = Bytes().alone(0, 'a').str(),
       .error = "invalid punctuation character 0x61"},
      {.name = "delimiter as punctuation",
       .bytes = Bytes().joint(0, '(').str(),
       .error = "invalid punctuation character"},
      {.name = "NUL as punctuation",
       .bytes = Bytes().alone(0, '\0').str(),
       .error = "invalid punctuation character 0x00"},
      {.name = "non-ASCII byte as punctuation",
       .bytes = Bytes().alone(0, '\xC3').str(),
       .error = "invalid punctuation character 0xc3"},
  };
  for (const Malformed& c : cases) {
    TokenStream out;
    Text error;
    EXPECT_FALSE(decode(c.bytes, out, error)) << c.name;
    EXPECT_NE(std::string_view(error).find(c.error), std::string::npos)
        << c.name << ": got \"" << error << "\"";
    // Holds even when valid records came before the bad one, as with the identifier ahead of the
    // unknown tag: a failed decode leaves no partial stream.
    EXPECT_TRUE(out.tokens().empty()) << c.name;
  }
}

TEST(WireDecode, RejectsEveryTruncation) {
  std::string bytes = every_record_kind();
  // Starts at 1 because the empty buffer is valid. Cuts that fall between two records fail as
  // well, since the outer group's CLOSE is the very last byte.
  for (std::size_t length = 1; length < bytes.size(); ++length) {
    TokenStream out;
    Text error;
    EXPECT_FALSE(decode(std::string_view(bytes).substr(0, length), out, error))
        << "prefix of " << length << " bytes";
    EXPECT_FALSE(error.empty()) << "prefix of " << length << " bytes";
  }
}

}  // namespace
}  // namespace quorvel::wire
