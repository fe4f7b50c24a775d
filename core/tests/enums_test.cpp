#include "enums.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "test_util.h"

namespace quorvel {
namespace {

using Generator = TokenStream (*)(TokenSlice);

struct Run {
  TokenStream out;
  std::string error;
};

// Runs a generator over `source` (which must outlive the result).
Run run(Generator g, const lexer::Lexed& lexed) {
  Run r;
  try {
    r.out = g(lexed.stream.slice());
  } catch (const Failure& f) {
    r.error = f.message;
  }
  return r;
}

std::string error_of(Generator g, const char* source) {
  lexer::Lexed lexed = testing::lex_ok(source);
  Run r = run(g, lexed);
  EXPECT_FALSE(r.error.empty()) << source << " gave " << testing::render(r.out);
  return r.error;
}

constexpr const char* kDisplayImpl =
    "impl ::std::fmt::Display for E { fn fmt(&self, f: &mut "
    "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { ::std::write!(f, "
    "\"{}\", self.to_str()) } }";

TEST(EnumDisplay, ColorExample) {
  lexer::Lexed lexed = testing::lex_ok("enum Color { Red, Green }");
  Run r = run(enums::enum_display, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(r.out,
                "impl Color { pub fn to_str(&self) -> &'static str { match "
                "self { Self::Red => \"Red\", Self::Green => \"Green\", } } } "
                "impl ::std::fmt::Display for Color { fn fmt(&self, f: &mut "
                "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
                "::std::write!(f, \"{}\", self.to_str()) } }");
  // Only the enum's and the variants' names keep input spans.
  EXPECT_EQ(testing::copied(r.out), "Color Red Green Color");
}

TEST(EnumDisplay, Shapes) {
  struct Case {
    const char* source;
    const char* to_str_body;
  };
  const Case cases[] = {
      // No variants: a reference to an empty enum is inhabited, so the
      // match is on the value.
      {"enum E {}", "match *self { }"},
      {"enum E { A = 1, B = 5 }",
       "match self { Self::A => \"A\", Self::B => \"B\", }"},
      {"enum E { A, B() }", "match self { Self::A => \"A\", Self::B() => \"B\", }"},
      {"enum E { A, B {} }",
       "match self { Self::A => \"A\", Self::B {} => \"B\", }"},
      {"enum E<T> where T: Copy { A, B }",
       "match self { Self::A => \"A\", Self::B => \"B\", }"},
      {"#[repr(u8)] pub(crate) enum E { #[doc = \"x\"] r#Type }",
       "match self { Self::r#Type => \"r#Type\", }"},
  };
  for (const Case& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Run r = run(enums::enum_display, lexed);
    ASSERT_EQ(r.error, "") << c.source;
    std::string expected = std::string("impl E { pub fn to_str(&self) -> "
                                       "&'static str { ") +
                           c.to_str_body + " } } " + kDisplayImpl;
    EXPECT_TOKENS(r.out, expected) << c.source;
  }
}

TEST(EnumDisplay, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"struct S;",
       "EnumDisplay derive macro can only be applied to enums; S is not an "
       "enum"},
      {"union r#U { a: u8 }",
       "EnumDisplay derive macro can only be applied to enums; r#U is not an "
       "enum"},
      {"enum E { A, B(u8) }",
       "EnumDisplay macro only supports enums with only fieldless variants; "
       "E::B has fields"},
      {"enum E { A { x: u8 }, B(u8) }",
       "EnumDisplay macro only supports enums with only fieldless variants; "
       "E::A has fields"},
      {"enum E { A } struct T;",
       "unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
      {"fn f() {}",
       "unable to parse input: Error(\"expected `struct`, `enum` or `union`, "
       "found `fn`\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(enums::enum_display, c.source), c.message) << c.source;
  }
}

}  // namespace
}  // namespace quorvel
