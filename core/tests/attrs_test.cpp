#include "attrs.h"

#include <gtest/gtest.h>

#include <string>

#include "parser.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Reads the first attribute of `struct S;` written after `attr`, accepting
// the words `skip` and `debug_fmt`; returns the options read, `;`-separated,
// then ` -> ` and the error text if any.
std::string read(const std::string& attr) {
  std::string source = attr + " struct S;";
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  if (!item.has_value()) return "";
  attrs::OptionReader reader(item.value().attrs.at(0));
  std::string out;
  TokenSlice option;
  std::string classifier_error;
  while (reader.next(option)) {
    if (!attrs::is_word(option, "skip") &&
        !attrs::is_word(option, "debug_fmt")) {
      classifier_error = "Invalid meta " + attrs::path_text(option);
      break;
    }
    out += attrs::path_text(option) + ";";
  }
  std::string error =
      classifier_error.empty() ? reader.error() : classifier_error;
  return error.empty() ? out : out + " -> " + error;
}

struct Case {
  const char* attr;
  const char* result;
};

constexpr Case kCases[] = {
    {"#[a()]", ""},
    {"#[a(skip)]", "skip;"},
    {"#[a(skip,)]", "skip;"},
    {"#[a(skip, skip)]", "skip;skip;"},
    {"#[a[skip]]", "skip;"},
    {"#[a{debug_fmt, skip}]", "debug_fmt;skip;"},
    {"#[a(skip, other)]", "skip; -> Invalid meta other"},
    {"#[a(Skip)]", " -> Invalid meta Skip"},
    {"#[a(::skip)]", " -> Invalid meta ::skip"},
    {"#[a(x::skip)]", " -> Invalid meta x::skip"},
    {"#[a(fn)]", " -> Invalid meta fn"},
    {"#[a]", " -> expected attribute arguments in parentheses: #[a(...)]"},
    {"#[a = 1]", " -> expected parentheses: #[a(...)]"},
    {"#[a(skip = true)]", "skip; -> expected `,`"},
    {"#[a(skip(x))]", "skip; -> expected `,`"},
    {"#[a(skip debug_fmt)]", "skip; -> expected `,`"},
    {"#[a(\"skip\")]",
     " -> unexpected literal in nested attribute, expected ident"},
    {"#[a(1)]", " -> unexpected literal in nested attribute, expected ident"},
    {"#[a(=)]", " -> unexpected token in nested attribute, expected ident"},
    {"#[a(#)]", " -> unexpected token in nested attribute, expected ident"},
    {"#[a((skip))]",
     " -> unexpected token in nested attribute, expected ident"},
    {"#[a(skip,,)]",
     "skip; -> unexpected token in nested attribute, expected ident"},
    {"#[a(,)]", " -> unexpected token in nested attribute, expected ident"},
    {"#[a(::)]", " -> expected nested attribute"},
    {"#[a(skip, ::)]", "skip; -> expected nested attribute"},
    {"#[a(x::)]", " -> expected identifier"},
};

TEST(OptionReader, ReadsOptionLists) {
  for (const Case& c : kCases) {
    EXPECT_EQ(read(c.attr), c.result) << c.attr;
  }
}

TEST(WordTest, MatchesOneExactIdentifier) {
  struct WordCase {
    const char* path;
    bool matches;
  };
  const WordCase cases[] = {
      {"skip", true},     {"Skip", false},   {"::skip", false},
      {"x::skip", false}, {"r#skip", false}, {"skipped", false},
  };
  for (const WordCase& c : cases) {
    std::string source = std::string("#[") + c.path + "] struct S;";
    lexer::Lexed lexed = testing::lex_ok(source);
    Parsed<Item> item = parser::parse_item(lexed.stream.slice());
    ASSERT_TRUE(item.has_value()) << source;
    EXPECT_EQ(attrs::is_word(item.value().attrs[0].path, "skip"), c.matches)
        << c.path;
  }
}

}  // namespace
}  // namespace quorvel
