#include "debug_escape.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "failure.h"
#include "tokens.h"

namespace quorvel {
namespace {

using namespace std::literals;

struct Row {
  std::string_view text;
  // What rustc 1.95 prints for `{:?}` of the text (after a lossy conversion
  // for the rows that are not UTF-8).
  const char* debug;
};

// Printed by a small Rust program from these texts.
const Row kRows[] = {
    {"a\u0301"sv, R"("a\u{301}")"},
    {"\u0301"sv, R"("\u{301}")"},
    {"\u00AD"sv, R"("\u{ad}")"},
    {"a\u200Db"sv, R"("a\u{200d}b")"},
    {"\uE000"sv, R"("\u{e000}")"},
    {"\uFFFF"sv, R"("\u{ffff}")"},
    {"\u0378"sv, R"("\u{378}")"},
    {"\u2060"sv, R"("\u{2060}")"},
    {"tab\t cr\r lf\n back\\ quote\" nul\0 apostrophe'"sv,
     R"("tab\t cr\r lf\n back\\ quote\" nul\0 apostrophe'")"},
    {"\x01"
     "\x1F"
     "\x7F"sv,
     R"("\u{1}\u{1f}\u{7f}")"},
    {"\u0080\u0085\u009F\u00A0"sv, R"("\u{80}\u{85}\u{9f}\u{a0}")"},
    {"\u2028\u2029\uFEFF\u200B\u200C\u200E\u202A"sv,
     R"("\u{2028}\u{2029}\u{feff}\u{200b}\u{200c}\u{200e}\u{202a}")"},
    {"\u0600\u061C\u3000\u1680"sv, R"("\u{600}\u{61c}\u{3000}\u{1680}")"},
    {"\u00E9\u65E5\u672C\U0001F600\U0001F3FB"sv, R"("é日本😀🏻")"},
    {"\uFE0F\U000E0100\U000E0001\U000E007F"sv,
     R"("\u{fe0f}\u{e0100}\u{e0001}\u{e007f}")"},
    {"\u09BE\uFF9E\U0001D165\u034F"sv, R"("\u{9be}\u{ff9e}\u{1d165}\u{34f}")"},
    {"\U0001E4D0\U00031350\U0002EBF0"sv, R"("𞓐𱍐𮯰")"},
    {"\U000F0000\U0010FFFF\uFFFD\uFFFE"sv, R"("\u{f0000}\u{10ffff}�\u{fffe}")"},
    {"\uD7FF\u3400\u4DBF"sv, R"("\u{d7ff}㐀䶿")"},
    {"x\u0302 \u20DD\u0488"sv, R"("x\u{302} \u{20dd}\u{488}")"},
    // Not UTF-8: each maximal ill-formed sequence is one U+FFFD.
    {"\x61\xE2\x82\x41\x62"sv, R"("a�Ab")"},
    {"\xF0\x9F\x98"sv, R"("�")"},
    {"\xC0\xAF"sv, R"("��")"},
    {"\xED\xA0\x80"sv, R"("���")"},
    {"\xFF\xFE"sv, R"("��")"},
    {"\xF4\x90\x80\x80"sv, R"("����")"},
    {"\x80\x78"sv, R"("�x")"},
    {"\xE0\x80\x80"sv, R"("���")"},
};

TEST(DebugEscape, MatchesRustDebugOfStr) {
  for (const Row& row : kRows) {
    EXPECT_EQ(quote_string(row.text), row.debug) << row.debug;
    EXPECT_EQ(debug_form(row.text), "Error("s + row.debug + ")") << row.debug;
  }
}

// `char::escape_debug`, as the compiler escapes doc comments, also writes
// `'` with a backslash.
TEST(DebugEscape, SingleQuoteOnRequest) {
  Text out;
  append_debug_escaped(out, '\'', "'");
  append_debug_escaped(out, '\'', "'", /*single_quote=*/true);
  append_debug_escaped(out, '"', "\"", /*single_quote=*/true);
  EXPECT_EQ(out, R"('\'\")");
}

}  // namespace
}  // namespace quorvel
