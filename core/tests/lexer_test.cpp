/*
 * Pins down what `lex` makes of Rust source: token text, joint punctuation, nested groups, byte
 * offsets and error reports. Most tests hand a table of sources and expected tokens to
 * `expect_lexes`, which lexes each row and flattens the result with `dump`; `dump` also checks the
 * flat group layout, so a row tests structure as well as text. Failing inputs have tables of their
 * own, matched by offset and message. The closing tests stress the lexer with deep nesting on a
 * small stack, large inputs under a time limit, and pseudo-random text for which `dump` again
 * serves as the layout check.
 */
#include "lexer.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::lexer {
namespace {

using namespace std::literals;

// The lexed trees, one entry per token: a kind letter and the text. `I` is an
// identifier, `R` a raw identifier, `P` punctuation alone, `J` punctuation
// joint to the next; `L` a literal. A group is its open delimiter, its
// contents and its close delimiter. Checks the flat layout on the way: span
// ids, offsets and group extents.
std::vector<std::string> dump(const Lexed& lexed) {
  const auto& tokens = lexed.stream.tokens();
  // One offset per token: as `span` equals the token's index, checked below, a span can be used to
  // look up its source position.
  EXPECT_EQ(lexed.offsets.size(), tokens.size());
  std::vector<std::string> out;
  // End index and close delimiter of each open group.
  std::vector<std::pair<std::size_t, char>> ends;
  // Runs one step past the last token, so that groups ending with the stream still get their close
  // delimiter.
  for (std::size_t i = 0; i <= tokens.size(); ++i) {
    // A loop, because several groups can end at one index: in `([{}])` the groups at 0, 1 and 2
    // have sizes 3, 2 and 1 and all end at 3. The innermost is at the back and closes first.
    while (!ends.empty() && ends.back().first == i) {
      out.emplace_back(1, ends.back().second);
      ends.pop_back();
    }
    if (i == tokens.size()) break;
    const Token& t = tokens[i];
    EXPECT_EQ(t.span, i);
    // A group counts itself, so even an empty one has size 1.
    EXPECT_GE(t.size, 1u);
    if (!ends.empty()) {
      // A nested token may end together with its enclosing group but not reach past it.
      EXPECT_LE(i + t.size, ends.back().first) << i;
    }
    switch (t.kind) {
      case TokenKind::Ident:
        // The text of a raw name comes without its `r#`; the flag is what tells `r#true` from
        // `true`.
        out.push_back((t.raw ? "R" : "I") + std::string(t.text));
        break;
      case TokenKind::Punct:
        out.push_back((t.joint() ? "J" : "P") + std::string(t.text));
        break;
      case TokenKind::Literal:
        out.push_back("L" + std::string(t.text));
        break;
      case TokenKind::Group: {
        constexpr std::string_view kOpen = "([{", kClose = ")]}";
        // The enumerator's value indexes both strings, so the order must stay parenthesis,
        // bracket, brace.
        auto d = static_cast<std::size_t>(t.delimiter);
        out.emplace_back(1, kOpen[d]);
        ends.emplace_back(i + t.size, kClose[d]);
        break;
      }
    }
    if (t.kind != TokenKind::Group) {
      EXPECT_EQ(t.size, 1u) << i;
    }
  }
  return out;
}

struct Case {
  // A view with its own length, so that a row written with `sv` can hold a NUL byte.
  std::string_view source;
  std::vector<std::string> tokens;
};

void expect_lexes(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    Lexed lexed = lex(c.source);
    // Leaves this helper at the first row that fails to lex; the rows after it are not run.
    ASSERT_TRUE(lexed.ok) << c.source << ": " << lexed.error.message;
    EXPECT_EQ(dump(lexed), c.tokens) << c.source;
  }
}

// Each source is one literal token with exactly its text.
TEST(Lexer, LiteralsKeepTheirText) {
  // The text is compared undecoded: escapes, underscores, prefixes and suffixes must all survive.
  // Lexing each source alone also tests the end of input as a boundary, as with `1.`, which is a
  // float when nothing follows.
  const std::vector<std::string_view> literals = {
      // Integers.
      "0", "123", "1_000", "0x1F", "0xff_u8", "0XAB", "0o777", "0b1010_1010",
      "1u8", "7usize", "1i128", "0u32", "0_1", "0x_1",
      // Floats.
      "1.0", "1e10", "1E10", "1.5e-3f64", "2.5E+7", "1.", "1f32", "0.5", "0e0",
      "1_000.000_1", "1e5_f32", "1.0_", "0.0e0_f32",
      // Characters and bytes.
      "'a'", "'\\''", "'\\\\'", "'\\n'", "'\\0'", "'\\x7F'", "'\\u{1F600}'",
      "'\\u{10_FFFF}'", "'\\u{0}'", "'😀'", "'é'", "'\"'", "' '", "'/'", "'1'",
      "b'a'", "b'\\xFF'", "b'\\''", "b'\\0'", "b'\"'",
      // Strings.
      "\"\"", "\"abc\"", "\"a\\\"b\"", "\"\\\\\"", "\"line\\\n   next\"",
      "\"tab\\t\\u{e9}\\'\"", "\"é😀\"", "\"multi\nline\"",
      "\"//not a comment\"", "\"\\x7f\"",
      // Raw strings.
      "r\"raw\"", "r\"\"", "r\"\\\"", "r#\"a \"quoted\" b\"#",
      "r##\"a \"# b\"##", "r#\"\"#", "r#\"multi\nline\"#",
      // Byte and C strings.
      "b\"bytes\\xFF\\0\"", "br\"raw\"", "br#\"x\"y\"#", "c\"hi\"",
      "c\"\\xFF\\u{e9}é\"", "cr\"x\"", "cr#\"y\"#",
      // Suffixes.
      "\"a\"suffix", "'c'x", "b'c'x", "b\"b\"s", "r#\"r\"#s", "c\"c\"s",
      "1.0e5f64", "1.0foo", "\"a\"é"};
  for (std::string_view source : literals) {
    Lexed lexed = lex(source);
    ASSERT_TRUE(lexed.ok) << source << ": " << lexed.error.message;
    EXPECT_EQ(dump(lexed), std::vector<std::string>{"L" + std::string(source)})
        << source;
    EXPECT_EQ(lexed.stream.tokens()[0].literal, LiteralKind::Source);
  }
}

TEST(Lexer, LiteralBoundaries) {
  // A `.` belongs to the number unless another `.` or the start of a name follows: `1. 2` gives
  // `1.` and `2`, but `1.e5` gives `1`, `.` and `e5`. In `x.0.1` the lexer yields the float `0.1`,
  // so splitting it into two field accesses is left to whoever reads the tokens. The `e` of
  // `0x1e+2` is a hex digit, so the `+` is no exponent sign. Since CRLF shrinks to LF inside a
  // literal, such a text cannot be a plain view of the source.
  expect_lexes({
      {"1.foo", {"L1", "P.", "Ifoo"}},
      {"1..2", {"L1", "J.", "P.", "L2"}},
      {"1..=2", {"L1", "J.", "J.", "P=", "L2"}},
      {"1.0.0", {"L1.0", "P.", "L0"}},
      {"1.e5", {"L1", "P.", "Ie5"}},
      {"2._x", {"L2", "P.", "I_x"}},
      {"x.0.1", {"Ix", "P.", "L0.1"}},
      {"1. 2", {"L1.", "L2"}},
      {"-1", {"P-", "L1"}},
      {"1.é", {"L1", "P.", "Ié"}},
      // The compiler reads CRLF line ends as LF.
      {"\"a\r\nb\" r\"\r\n\" \"line\\\r\n  next\"",
       {"L\"a\nb\"", "Lr\"\n\"", "L\"line\\\n  next\""}},
      {"0x1e+2", {"L0x1e", "P+", "L2"}},
      {"r#\"a\"##", {"Lr#\"a\"#", "P#"}},
      {"true false", {"Itrue", "Ifalse"}},
      {"#\"x\"", {"P#", "L\"x\""}},
  });
}

TEST(Lexer, PunctuationIsJointOnlyBeforePunctuation) {
  expect_lexes({
      {"a += b", {"Ia", "J+", "P=", "Ib"}},
      {"a::b", {"Ia", "J:", "P:", "Ib"}},
      {"=> -> <<= ..=",
       {"J=", "P>", "J-", "P>", "J<", "J<", "P=", "J.", "J.", "P="}},
      {"@~!%^|*&$?,;#",
       {"J@", "J~", "J!", "J%", "J^", "J|", "J*", "J&", "J$", "J?", "J,", "J;",
        "P#"}},
      {"+ +", {"P+", "P+"}},
      {"+/**/+", {"P+", "P+"}},
      {"+// c\n+", {"P+", "P+"}},
      {"+/+", {"J+", "J/", "P+"}},
      {"x = -1", {"Ix", "P=", "P-", "L1"}},
      {"+(-)", {"P+", "(", "P-", ")"}},
      {"+'c'", {"P+", "L'c'"}},
      {"+\"s\"", {"P+", "L\"s\""}},
      {"a?;", {"Ia", "J?", "P;"}},
      {"x.y", {"Ix", "P.", "Iy"}},
      {"##", {"J#", "P#"}},
      {"$x", {"P$", "Ix"}},
      {"#[x]", {"P#", "[", "Ix", "]"}},
      {"-", {"P-"}},
  });
}

TEST(Lexer, LifetimesAndCharacters) {
  // A lifetime takes two tokens, a `'` marked joint although a name follows, then the name without
  // the quote. The lexer must look past the first character to choose: `'a'` has a closing quote
  // there and is a literal, `'a:` has none and is a lifetime. `'a''b'` must therefore split into
  // two literals, not into lifetimes.
  expect_lexes({
      {"'a", {"J'", "Ia"}},
      {"'static", {"J'", "Istatic"}},
      {"'_", {"J'", "I_"}},
      {"'r#a", {"J'", "Ra"}},
      {"'r#fn", {"J'", "Rfn"}},
      {"'r", {"J'", "Ir"}},
      {"'é", {"J'", "Ié"}},
      {"'a 'b", {"J'", "Ia", "J'", "Ib"}},
      {"&'a T", {"P&", "J'", "Ia", "IT"}},
      {"f::<'a>", {"If", "J:", "J:", "P<", "J'", "Ia", "P>"}},
      {"'a:'b", {"J'", "Ia", "P:", "J'", "Ib"}},
      {"'a'", {"L'a'"}},
      {"'a''b'", {"L'a'", "L'b'"}},
      {"('a')", {"(", "L'a'", ")"}},
      {"x('a)", {"Ix", "(", "J'", "Ia", ")"}},
  });
}

TEST(Lexer, Identifiers) {
  // `r` starts a raw name when `#` and the name follow without a gap; `r #x` is three tokens.
  // Names are not normalized: `x` with a combining mark keeps both characters. A string may
  // directly follow a raw name, whereas after a plain one, as in `foo"x"`, it is an unknown
  // prefix.
  expect_lexes({
      {"foo _ _x x1 __", {"Ifoo", "I_", "I_x", "Ix1", "I__"}},
      {"r#match r#r r#true r#é", {"Rmatch", "Rr", "Rtrue", "Ré"}},
      {"r b c br cr rb bc", {"Ir", "Ib", "Ic", "Ibr", "Icr", "Irb", "Ibc"}},
      {"r #x", {"Ir", "P#", "Ix"}},
      {"self Self super crate", {"Iself", "ISelf", "Isuper", "Icrate"}},
      {"é ñame 日本 x\u0302 ℘", {"Ié", "Iñame", "I日本", "Ix\u0302", "I℘"}},
      {"r#x\"s\"", {"Rx", "L\"s\""}},
  });
}

// A doc comment reaches a macro as `#[doc = "..."]`, its text escaped as
// Rust's `char::escape_debug` escapes it, `#` and `!` alone.
TEST(Lexer, DocComments) {
  expect_lexes({
      {"/// x", {"P#", "[", "Idoc", "P=", "L\" x\"", "]"}},
      {"//! x", {"P#", "P!", "[", "Idoc", "P=", "L\" x\"", "]"}},
      {"/** x */", {"P#", "[", "Idoc", "P=", "L\" x \"", "]"}},
      {"/*! x */", {"P#", "P!", "[", "Idoc", "P=", "L\" x \"", "]"}},
      {"///", {"P#", "[", "Idoc", "P=", "L\"\"", "]"}},
      {"/*!*/", {"P#", "P!", "[", "Idoc", "P=", "L\"\"", "]"}},
      {"/// \"q\" it's \\ \t#",
       {"P#", "[", "Idoc", "P=", "L\" \\\"q\\\" it\\'s \\\\ \\t#\"", "]"}},
      {"/// é日本 \u00A0\u0301\u200D\x7F\x01\0 😀"sv,
       {"P#", "[", "Idoc",
        "P=", "L\" é日本 \\u{a0}\\u{301}\\u{200d}\\u{7f}\\u{1}\\0 😀\"", "]"}},
      {"/** a\n * b\n */",
       {"P#", "[", "Idoc", "P=", "L\" a\\n * b\\n \"", "]"}},
      {"/** a\r\n b */", {"P#", "[", "Idoc", "P=", "L\" a\\n b \"", "]"}},
      {"/** /* in */ */", {"P#", "[", "Idoc", "P=", "L\" /* in */ \"", "]"}},
      {"/// x\r\ny", {"P#", "[", "Idoc", "P=", "L\" x\"", "]", "Iy"}},
      {"a/// d\nb", {"Ia", "P#", "[", "Idoc", "P=", "L\" d\"", "]", "Ib"}},
      {";/// d", {"P;", "P#", "[", "Idoc", "P=", "L\" d\"", "]"}},
      {"//!! x", {"P#", "P!", "[", "Idoc", "P=", "L\"! x\"", "]"}},
      {"/**x*/y", {"P#", "[", "Idoc", "P=", "L\"x\"", "]", "Iy"}},
      // Not doc comments.
      {"//// x\n/*** x */ /**/ /***/ // x\n/* x */", {}},
  });
}

TEST(Lexer, CommentsAndWhitespace) {
  expect_lexes({
      {"a // c\nb", {"Ia", "Ib"}},
      {"a /* b /* c */ d */ e", {"Ia", "Ie"}},
      {"a/**/b", {"Ia", "Ib"}},
      {"/*/ */ x", {"Ix"}},
      {"/* ** */ x", {"Ix"}},
      {"// only", {}},
      {"a\tb\fc\vd\re\r\nf", {"Ia", "Ib", "Ic", "Id", "Ie", "If"}},
      // NEL, left-to-right mark, line and paragraph separators.
      {"a\u0085b\u200Ec\u200Fd\u2028e\u2029f",
       {"Ia", "Ib", "Ic", "Id", "Ie", "If"}},
  });
}

TEST(Lexer, GroupsNest) {
  expect_lexes({
      {"f(a, [b], {c})",
       {"If", "(", "Ia", "P,", "[", "Ib", "]", "P,", "{", "Ic", "}", ")"}},
      {"()", {"(", ")"}},
      {"([{}])", {"(", "[", "{", "}", "]", ")"}},
      {"() []", {"(", ")", "[", "]"}},
      {"#[derive(Debug)]\npub struct S<'a, T: Clone + 'a> where T: Default "
       "{ x: &'a T }",
       {"P#",     "[",       "Iderive", "(",        "IDebug", ")",  "]",
        "Ipub",   "Istruct", "IS",      "P<",       "J'",     "Ia", "P,",
        "IT",     "P:",      "IClone",  "P+",       "J'",     "Ia", "P>",
        "Iwhere", "IT",      "P:",      "IDefault", "{",      "Ix", "P:",
        "P&",     "J'",      "Ia",      "IT",       "}"}},
  });
  Lexed lexed = lex("a (b [c] d) e");
  ASSERT_TRUE(lexed.ok);
  const auto& t = lexed.stream.tokens();
  // A group's size covers its own token and everything inside; the close delimiter has no token.
  // `(b [c] d)` is `(`, `b`, `[`, `c`, `d`, hence 5, and its contents are the 4 without the `(`.
  // Index plus size gives the next sibling: 1 + 5 = 6 is `e`.
  EXPECT_EQ(t[1].size, 5u);
  EXPECT_EQ(t[3].size, 2u);
  EXPECT_EQ(contents(t[1]).token_count(), 4u);
  EXPECT_EQ(t[6].text, "e");
}

TEST(Lexer, ShebangAndByteOrderMark) {
  // A leading `#!` drops the first line unless the next token is `[`, which makes it an attribute.
  // Whitespace and ordinary comments are skipped in that search, even across lines, but a doc
  // comment counts as a token, so `#!///doc` is dropped before a `[x]` line. A byte order mark may
  // come first; anywhere later `#!` is plain punctuation.
  expect_lexes({
      {"#!/usr/bin/env run\nfn", {"Ifn"}},
      {"#!", {}},
      {"#!shebang", {}},
      {"#![allow(x)]", {"J#", "P!", "[", "Iallow", "(", "Ix", ")", "]"}},
      {"#! [x]", {"J#", "P!", "[", "Ix", "]"}},
      {"#!/*c*/\n// d\n[x]", {"J#", "P!", "[", "Ix", "]"}},
      {"#!///doc\n[x]", {"[", "Ix", "]"}},
      {"\xEF\xBB\xBF"
       "fn",
       {"Ifn"}},
      {"\xEF\xBB\xBF#!x\ny", {"Iy"}},
      {"x\n#!y", {"Ix", "J#", "P!", "Iy"}},
  });
}

TEST(Lexer, OffsetsAndSpans) {
  std::string_view source = "a  'b\n/// d\n(r#x)";
  Lexed lexed = lex(source);
  ASSERT_TRUE(lexed.ok);
  // Offsets are in bytes. The doc comment at byte 6 becomes five tokens (`#`, the group, `doc`,
  // `=` and the text), which share its offset; `(` follows at 12 and `r#x` at 13.
  EXPECT_EQ(lexed.offsets,
            (std::vector<std::uint32_t>{0, 3, 4, 6, 6, 6, 6, 6, 12, 13}));
  // Texts other than the doc comment's view into the source.
  const auto& t = lexed.stream.tokens();
  // Because these texts point into the source, its buffer must outlive the tokens.
  EXPECT_EQ(t[0].text.data(), source.data());
  // The raw name's offset is 13, at the `r`, but its text starts two bytes later, after `r#`.
  EXPECT_EQ(t[9].text.data(), source.data() + 15);
}

// `offset` is the byte at which the error is reported, counted from 0.
struct ErrorCase {
  std::string_view source;
  std::string_view message;
  std::size_t offset;
};

// The offset depends on the kind of error. Unterminated literals and ones with too many characters
// point at their start, a malformed escape mostly at its backslash, and a wrong digit at the
// digit: in `"\xZZ"` the first `Z` is byte 3. A mismatched delimiter is reported at the closer, an
// unclosed one at the innermost opener still open, so `( [ ] {` gives 6.
TEST(Lexer, Errors) {
  const std::vector<ErrorCase> cases = {
      // Unterminated literals and comments.
      {"x \"abc", "unterminated double quote string", 2},
      {"\"a\\\"", "unterminated double quote string", 0},
      {"b\"abc", "unterminated double quote byte string", 0},
      {"c\"abc", "unterminated C string", 0},
      {"' ", "unterminated character literal", 0},
      {"'\\", "unterminated character literal", 0},
      {"' /'", "unterminated character literal", 0},
      {"b'a", "unterminated byte constant", 0},
      {"r\"abc", "unterminated raw string", 0},
      {"r#\"abc\"", "unterminated raw string", 0},
      {"br##\"a\"#", "unterminated raw string", 0},
      {"cr\"", "unterminated raw string", 0},
      {"r##x",
       "found invalid character; only `#` is allowed in raw string "
       "delimitation: x",
       0},
      {"/* a", "unterminated block comment", 0},
      {"/* /* */", "unterminated block comment", 0},
      {"/** a", "unterminated block doc-comment", 0},
      {"x /*! a", "unterminated block doc-comment", 2},
      // Delimiters.
      {")", "unexpected closing delimiter `)`", 0},
      {"() }", "unexpected closing delimiter `}`", 3},
      {"(]", "mismatched closing delimiter: expected `)`, found `]`", 1},
      {"{ ( }", "mismatched closing delimiter: expected `)`, found `}`", 4},
      {"(", "unclosed delimiter `(`", 0},
      {"[ { }", "unclosed delimiter `[`", 0},
      {"( [ ] {", "unclosed delimiter `{`", 6},
      // Characters that start no token.
      {"\\", "unknown start of token: \\", 0},
      {"a ` b", "unknown start of token: `", 2},
      {"\x01", "unknown start of token: \\u{1}", 0},
      {"a\0"sv, "unknown start of token: \\u{0}", 1},
      {"\x7F", "unknown start of token: \\u{7f}", 0},
      {"\xC2\xA0", "unknown start of token: \\u{a0}", 0},
      {"x €", "unknown start of token: \\u{20ac}", 2},
      {"😀", "unknown start of token: \\u{1f600}", 0},
      {"\u0301", "unknown start of token: \\u{301}", 0},
      // Character literals and escapes.
      {"''", "empty character literal", 0},
      {"'''", "character constant must be escaped: `'`", 1},
      {"'\n'", "character constant must be escaped: `\\n`", 1},
      {"'\t'", "character constant must be escaped: `\\t`", 1},
      {"b'''", "byte constant must be escaped: `'`", 2},
      {"'ab'", "character literal may only contain one codepoint", 0},
      {"'\\nx'", "character literal may only contain one codepoint", 0},
      {"'\\q'", "unknown character escape: `q`", 1},
      {"\"a\\ b\"", "unknown character escape: ` `", 2},
      {"b'\\q'", "unknown byte escape: `q`", 2},
      {"'\\x80'", "out of range hex escape", 1},
      {"\"\\xFF\"", "out of range hex escape", 1},
      {"\"\\x8\"", "numeric character escape is too short", 1},
      {"\"\\xZZ\"", "invalid character in numeric character escape: `Z`", 3},
      {"'\\u{}'", "empty unicode escape", 1},
      {"'\\u{_1}'", "invalid start of unicode escape: `_`", 4},
      {"'\\u{1234567}'", "overlong unicode escape", 1},
      {"'\\u{D800}'", "invalid unicode character escape", 1},
      {"'\\u{110000}'", "invalid unicode character escape", 1},
      {"'\\u1234'", "incorrect unicode escape sequence", 1},
      {"\"\\u{12\"", "unterminated unicode escape", 1},
      {"\"\\u{1g}\"", "invalid character in unicode escape: `g`", 5},
      {"b\"\\u{41}\"", "unicode escape in byte string", 2},
      {"b'\\u{41}'", "unicode escape in byte string", 2},
      {"b'é'", "non-ASCII character in byte literal", 2},
      {"b\"aé\"", "non-ASCII character in byte string literal", 3},
      {"br\"é\"", "non-ASCII character in raw byte string literal", 3},
      {"c\"a\\0\"", "null characters in C string literals are not supported",
       3},
      {"c\"\\x00\"", "null characters in C string literals are not supported",
       2},
      {"c\"\\u{0}\"", "null characters in C string literals are not supported",
       2},
      {"cr\"\0\""sv, "null characters in C string literals are not supported",
       3},
      {"\"a\rb\"", "bare CR not allowed in string, use `\\r` instead", 2},
      {"r\"a\rb\"", "bare CR not allowed in raw string", 3},
      {"/// a\rb", "bare CR not allowed in doc-comment", 5},
      {"/// a\r", "bare CR not allowed in doc-comment", 5},
      {"/** a\rb */", "bare CR not allowed in block doc-comment", 5},
      {"\"a\"_", "underscore literal suffix is not allowed", 3},
      // Numbers.
      {"0x", "no valid digits found for number", 0},
      {"0b_", "no valid digits found for number", 0},
      {"0oz", "no valid digits found for number", 0},
      {"0b12", "invalid digit for a base 2 literal", 3},
      {"0o78", "invalid digit for a base 8 literal", 3},
      {"1e", "expected at least one digit in exponent", 0},
      {"1.0e+", "expected at least one digit in exponent", 0},
      {"1e_", "expected at least one digit in exponent", 0},
      {"0x1.5", "hexadecimal float literal is not supported", 0},
      {"0b1.0", "binary float literal is not supported", 0},
      {"0o7e1", "octal float literal is not supported", 0},
      // Reserved prefixes, lifetimes, raw names.
      {"foo\"x\"", "prefix `foo` is unknown", 0},
      {"a k#x", "prefix `k` is unknown", 2},
      {"rb\"x\"", "prefix `rb` is unknown", 0},
      {"c'x'", "prefix `c` is unknown", 0},
      {"br'x'", "prefix `br` is unknown", 0},
      {"b#", "prefix `b` is unknown", 0},
      {"'a#", "prefix `'a` is unknown", 0},
      {"'r#", "prefix `'r` is unknown", 0},
      {"'1", "lifetimes cannot start with a number", 0},
      {"'1a", "lifetimes cannot start with a number", 0},
      {"r#_", "`_` cannot be a raw identifier", 0},
      {"r#self", "`self` cannot be a raw identifier", 0},
      {"r#crate", "`crate` cannot be a raw identifier", 0},
      {"'r#_", "`_` cannot be a raw lifetime", 0},
      {"'r#Self", "`Self` cannot be a raw lifetime", 0},
      {"'r#a'", "character literal may only contain one codepoint", 0},
      // The first error wins.
      {"\\ )", "unknown start of token: \\", 0},
  };
  for (const ErrorCase& c : cases) {
    Lexed lexed = lex(c.source);
    EXPECT_FALSE(lexed.ok) << c.source;
    EXPECT_EQ(lexed.error.message, c.message) << c.source;
    EXPECT_EQ(lexed.error.offset, c.offset) << c.source;
    // A failure hands back no partial result, even when good tokens came before the error, as in
    // `() }`.
    EXPECT_TRUE(lexed.stream.empty()) << c.source;
    EXPECT_TRUE(lexed.offsets.empty()) << c.source;
  }
}

TEST(Lexer, RawStringHashLimit) {
  // 255 marks on each side are still accepted; the second source adds one to both sides and must
  // fail with 256.
  std::string hashes(255, '#');
  std::string source = "r" + hashes + "\"x\"" + hashes;
  EXPECT_TRUE(lex(source).ok);
  source = "r#" + hashes + "\"x\"#" + hashes;
  Lexed lexed = lex(source);
  EXPECT_FALSE(lexed.ok);
  EXPECT_EQ(lexed.error.message,
            "too many `#` symbols: raw strings may be delimited by up to 255 "
            "`#` symbols, but found 256");
}

TEST(Lexer, InvalidUtf8) {
  // `message` stays empty in these rows because the loop expects the same text for all of them.
  // The offset is the first byte of the bad sequence, not the byte where decoding gave up: `ab`
  // plus a cut sequence gives 2. Bytes inside strings and comments are checked as well.
  const std::vector<ErrorCase> cases = {
      {"\xFF", "", 0},
      {"a\x80", "", 1},
      {"\xC0\xAF", "", 0},          // overlong
      {"\xE0\x80\x80", "", 0},      // overlong
      {"\xED\xA0\x80", "", 0},      // surrogate
      {"\xF4\x90\x80\x80", "", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", "", 0},
      {"ab\xE2\x82", "", 2},  // cut short
      {"\"\xFF\"", "", 1},
      {"// \xFF", "", 3},
      {"é\xC3(", "", 2},
      // Before any other error.
      {") \xFF", "", 2},
  };
  for (const ErrorCase& c : cases) {
    Lexed lexed = lex(c.source);
    EXPECT_FALSE(lexed.ok) << c.source;
    EXPECT_EQ(lexed.error.message, "invalid UTF-8") << c.source;
    EXPECT_EQ(lexed.error.offset, c.offset) << c.source;
  }
}

TEST(Lexer, ErrorLineAndColumn) {
  // Columns count characters, not bytes.
  Lexed lexed = lex("a\n  é \\");
  ASSERT_FALSE(lexed.ok);
  EXPECT_EQ(lexed.error.offset, 7u);
  EXPECT_EQ(lexed.error.line, 2u);
  EXPECT_EQ(lexed.error.column, 5u);

  std::uint32_t line = 0;
  std::uint32_t column = 0;
  // Offset 3 is the `x` after the byte order mark, which takes up no column.
  position_of("\xEF\xBB\xBFx\ny", 3, line, column);
  EXPECT_EQ(line, 1u);
  EXPECT_EQ(column, 1u);
  position_of("ab\ncd", 99, line, column);
  EXPECT_EQ(line, 2u);
  EXPECT_EQ(column, 3u);
}

TEST(Lexer, IdentifierCharacters) {
  struct Char {
    char32_t c;
    bool start;
    bool cont;
  };
  // Whatever may start a name may also continue one, but not the reverse: digits, U+B7 and
  // combining marks such as U+301 need a character before them. The last row lies beyond the
  // Unicode range and must simply be refused by both functions.
  const std::vector<Char> chars = {
      {'a', true, true},        {'_', true, true},
      {'1', false, true},       {'$', false, false},
      {0xAA, true, true},       {0xAB, false, false},
      {0xB7, false, true},      {0xE9, true, true},
      {0x301, false, true},     {0x2118, true, true},
      {0x3000, false, false},   {0x30000, true, true},
      {0x1F600, false, false},  {0xE0100, false, true},
      {0x10FFFF, false, false}, {0x110000, false, false},
  };
  for (const Char& c : chars) {
    EXPECT_EQ(is_ident_start(c.c), c.start)
        << std::hex << static_cast<std::uint32_t>(c.c);
    EXPECT_EQ(is_ident_continue(c.c), c.cont)
        << std::hex << static_cast<std::uint32_t>(c.c);
  }
}

// Runs `f` on a thread with a 2 MiB stack, the least a host may give.
template <typename F>
void on_small_stack(F f) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, 2u << 20), 0);
  pthread_t thread;
  // Without a capture the lambda converts to the plain function pointer that `pthread_create`
  // takes, so `f` has to travel through the `void*` argument.
  auto run = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, &f), 0);
  // Waiting here keeps `f` and the locals it refers to alive while the thread runs, and makes its
  // results visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

TEST(Lexer, DeepNestingOnASmallStack) {
  // 100000 levels on 2 MiB leave about 21 bytes for each, less than a call frame needs, so the
  // lexer has to track open groups without recursing.
  constexpr std::size_t kDepth = 100000;
  std::string nested = std::string(kDepth, '(') + std::string(kDepth, ')');
  std::string mixed;
  for (std::size_t i = 0; i < kDepth; ++i) mixed += "([{"[i % 3];
  // Counts down so that the closers mirror the openers. The decrement sits in the condition
  // because an unsigned `i` can never fall below zero.
  for (std::size_t i = kDepth; i-- > 0;) mixed += ")]}"[i % 3];
  std::string unclosed(kDepth, '{');
  std::string mismatched = std::string(kDepth, '[') + ")";
  // Filled on the small stack, but checked and destroyed on the test's own thread.
  Lexed a, b, c, d;
  on_small_stack([&] {
    a = lex(nested);
    b = lex(mixed);
    c = lex(unclosed);
    d = lex(mismatched);
  });
  ASSERT_TRUE(a.ok);
  ASSERT_EQ(a.stream.tokens().size(), kDepth);
  for (std::size_t i = 0; i < kDepth; ++i) {
    // The group at depth `i` holds the `kDepth - i - 1` deeper ones and counts itself. The
    // assertion stops at the first mismatch instead of printing thousands.
    ASSERT_EQ(a.stream.tokens()[i].size, kDepth - i);
  }
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.stream.tokens()[0].size, kDepth);
  // The innermost opener has index 99999, a multiple of 3, so it is a `(`; being empty, it has
  // size 1.
  EXPECT_EQ(b.stream.tokens()[kDepth - 1].delimiter, Delimiter::Parenthesis);
  EXPECT_EQ(b.stream.tokens()[kDepth - 1].size, 1u);
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.error.message, "unclosed delimiter `{`");
  // Of all the open braces the last one is reported, at byte 99999.
  EXPECT_EQ(c.error.offset, kDepth - 1);
  EXPECT_FALSE(d.ok);
  EXPECT_EQ(d.error.message,
            "mismatched closing delimiter: expected `]`, found `)`");
}

// Inputs that a careless lexer handles in quadratic time or worse.
TEST(Lexer, LargeInputsTakeLinearTime) {
  constexpr std::size_t kCount = 200000;
  auto repeat = [](std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // Each input repeats something that tempts a lexer to rescan or copy: closers one `#` short,
  // nested comments, many short doc comments, one very long name, chains of `1.`, lifetimes and
  // line continuations. Going over the rest of the input at each of 200000 repeats would cost on
  // the order of 10^10 steps.
  const std::vector<std::string> inputs = {
      "r###\"" + repeat("\"## ", kCount) + "\"###",
      repeat("/*", kCount) + repeat("*/", kCount),
      repeat("/// \"#\n", kCount),
      std::string(kCount * 4, 'x'),
      repeat("1.", kCount) + "x",
      repeat("'a ", kCount),
      "\"" + repeat("\\\n ", kCount) + "\"",
  };
  auto begin = std::chrono::steady_clock::now();
  for (const std::string& input : inputs) {
    EXPECT_TRUE(lex(input).ok) << input.substr(0, 20);
  }
  // Milliseconds each when linear, even under sanitizers; hours when not.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
}

// Random text from pieces that start, end or break tokens: the lexer never
// crashes, and what it accepts is well formed.
TEST(Lexer, ArbitraryInputIsSafe) {
  // Whole tokens are mixed with halves and broken UTF-8, so that joining them forms new cases: a
  // backslash followed by `u{` opens an escape, and `/` followed by `*` a comment.
  const std::vector<std::string_view> pieces = {
      "(",        ")",   "[",    "]",        "{",    "}",  "'",  "\"", "r#",
      "r",        "b",   "c",    "#",        "/",    "*",  "\\", "x",  "1",
      ".",        "e",   "u{",   "!",        "0x",   "_",  "\r", " ",  "\n",
      "é",        "😀",   "\xFF", "\xE2\x82", "\0"sv, "-",  "br", "//", "=",
      "\xC2\x85", "f32", "'a",   "///",      "/*!",  "*/",
  };
  // A fixed seed makes each run test the same inputs. It must not be zero, since the shifts and
  // XORs below would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 30000; ++round) {
    std::string source;
    // Zero to 13 pieces, so the empty source is covered too.
    std::size_t length = next() % 14;
    for (std::size_t i = 0; i < length; ++i) {
      source += pieces[next() % pieces.size()];
    }
    Lexed lexed = lex(source);
    if (lexed.ok) {
      // Called for the layout expectations inside it; the returned list is not needed.
      dump(lexed);
      for (std::uint32_t offset : lexed.offsets) {
        // Strictly less, as a token starts at an existing byte; an error, checked below, may also
        // point at the end of the input.
        EXPECT_LT(offset, source.size()) << source;
      }
    } else {
      EXPECT_FALSE(lexed.error.message.empty()) << source;
      EXPECT_LE(lexed.error.offset, source.size()) << source;
      EXPECT_GE(lexed.error.line, 1u);
      EXPECT_GE(lexed.error.column, 1u);
    }
    // Expectations do not end the loop by themselves, so this stops at the first bad input and
    // prints it for replay.
    if (HasFailure()) {
      ADD_FAILURE() << "input: " << source;
      return;
    }
  }
}

}  // namespace
}  // namespace quorvel::lexer
