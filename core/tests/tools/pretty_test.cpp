/*
 * Checks pretty::print in two ways: against exact text for chosen layouts, and by round trip,
 * where the printed text is lexed again and must give the same tokens and then the same text. The
 * round trip needs no expected text, so it also runs over operator sequences and over what the
 * generators emit. shape() supplies the token comparison and leaves out spacing, which the printer
 * may change. Invisible groups and very deep nesting get narrower checks of their own.
 */
#include "pretty.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "failure.h"
#include "generators.h"
#include "test_util.h"

namespace quorvel {
namespace {

// The tokens without their spacing: kind, text and groups.
std::string shape(TokenSlice s) {
  // Groups need no closing mark: their contents follow them in the same flat array, and the size,
  // which counts the group token itself, tells where they end. So `f(x)` gives `If G0:2 Ix `, and
  // the loop enters groups without recursion.
  std::string out;
  for (const Token* t = s.first(); t != s.last(); ++t) {
    switch (t->kind) {
      case TokenKind::Group:
        out += "G" + std::to_string(static_cast<int>(t->delimiter)) + ":" +
               std::to_string(t->size) + " ";
        break;
      case TokenKind::Ident:
        out += "I" + std::string(printed(*t)) + " ";
        break;
      case TokenKind::Punct:
        out += "P" + std::string(t->text) + " ";
        break;
      case TokenKind::Literal:
        out += "L" + std::string(literal_source_text(*t)) + " ";
        break;
    }
  }
  return out;
}

// Printing keeps the tokens, and printing the printed text again changes
// nothing.
void expect_round_trip(TokenSlice tokens, std::string_view what) {
  std::string text = pretty::print(tokens);
  lexer::Lexed again = lexer::lex(text);
  // This ASSERT leaves only this function: a text that fails to lex skips the two comparisons, but
  // the caller's loop goes on.
  ASSERT_TRUE(again.ok) << what << ": " << again.error.message << " in\n"
                        << text;
  EXPECT_EQ(shape(again.stream.slice()), shape(tokens)) << what << "\n" << text;
  // The first print saw the spacing of the input or of a generator, the second sees the printer's
  // own. Equal texts show that the layout has settled.
  EXPECT_EQ(pretty::print(again.stream.slice()), text) << what;
}

// `rust` has no line breaks, so those in `printed` come from the printer. `printed` includes the
// final newline.
struct LayoutCase {
  const char* name;
  const char* rust;
  const char* printed;
};

// Commas are kept as given: the last field `b: u8` gets none, and `[E::A, E::A,]` keeps its own
// without breaking. Braces alone don't force a break either: `S { a: 1, b: Self::X {} }` stays on
// one line, while the three-field `Self` expression, 84 columns wide with its indent if left
// whole, takes a line per field. `<<` has to be told apart too: it is an operator in `y << 2` but
// two openings in `<<R as B>::H`.
const LayoutCase kLayout[] = {
    {.name = "blocks and arms",
     .rust = "impl Color { pub fn to_str(&self) -> &'static str { match self "
             "{ Self::Red => \"Red\", Self::Green => \"Green\", } } }",
     .printed = "impl Color {\n"
                "    pub fn to_str(&self) -> &'static str {\n"
                "        match self {\n"
                "            Self::Red => \"Red\",\n"
                "            Self::Green => \"Green\",\n"
                "        }\n"
                "    }\n"
                "}\n"},
    {.name = "items apart, statements on lines",
     .rust = "impl A { type Err = ::std::string::String; fn f() -> u8 { let "
             "x = 1; x } } struct B;",
     .printed = "impl A {\n"
                "    type Err = ::std::string::String;\n"
                "    fn f() -> u8 {\n"
                "        let x = 1;\n"
                "        x\n"
                "    }\n"
                "}\n"
                "\n"
                "struct B;\n"},
    {.name = "generics, paths and a where clause",
     .rust = "impl<'a, T: Clone + ::std::fmt::Debug> ::x::Tr<'a> for "
             "S<Vec<Vec<T>>> where T: Default, { fn f<E: ::e::E>(_e: &mut E) "
             "-> <T as ::a::B<'a>>::Out { <T>::make::<u8>() } }",
     .printed = "impl<'a, T: Clone + ::std::fmt::Debug> ::x::Tr<'a> for "
                "S<Vec<Vec<T>>>\n"
                "where\n"
                "    T: Default,\n"
                "{\n"
                "    fn f<E: ::e::E>(_e: &mut E) -> <T as ::a::B<'a>>::Out {\n"
                "        <T>::make::<u8>()\n"
                "    }\n"
                "}\n"},
    {.name = "qualified paths in and after generic arguments",
     .rust = "fn f() -> Result<<T as Tr>::Out, E> { <<R as B>::H as "
             "D<'de>>::f(x) < y << 2 }",
     .printed = "fn f() -> Result<<T as Tr>::Out, E> {\n"
                "    <<R as B>::H as D<'de>>::f(x) < y << 2\n"
                "}\n"},
    {.name = "attributes on their own lines",
     .rust = "#[cfg(x)] fn f() {} #[derive(Debug)] pub(crate) struct S { "
             "#[doc = \" a\"] #[serde(default)] pub a: u8, b: u8 }",
     .printed = "#[cfg(x)]\n"
                "fn f() {}\n"
                "\n"
                "#[derive(Debug)]\n"
                "pub(crate) struct S {\n"
                "    #[doc = \" a\"]\n"
                "    #[serde(default)]\n"
                "    pub a: u8,\n"
                "    b: u8\n"
                "}\n"},
    {.name = "closures, macros, operators",
     .rust = "fn f() { let v = x.map(|e| { ::log::error!(\"{e}\"); -1 "
             "}).unwrap_or_else(|| !a && *b || &c == d)?; g(&mut *v, "
             "..z); }",
     .printed = "fn f() {\n"
                "    let v = x.map(|e| {\n"
                "        ::log::error!(\"{e}\");\n"
                "        -1\n"
                "    }).unwrap_or_else(|| !a && *b || &c == d)?;\n"
                "    g(&mut *v, ..z);\n"
                "}\n"},
    {.name = "if, else and expressions after blocks",
     .rust = "fn f() { if a { b(); } else { c(); } let s = S { a: 1, b: "
             "Self::X {} }; match s { S { a, .. } => {} _ => { d(); } } }",
     .printed = "fn f() {\n"
                "    if a {\n"
                "        b();\n"
                "    } else {\n"
                "        c();\n"
                "    }\n"
                "    let s = S { a: 1, b: Self::X {} };\n"
                "    match s {\n"
                "        S { a, .. } => {}\n"
                "        _ => {\n"
                "            d();\n"
                "        }\n"
                "    }\n"
                "}\n"},
    {.name = "a wide struct expression gets a line per field",
     .rust = "fn f() -> Self { Self { first_field: a.clone(), second_field: "
             "b.clone(), third_field: c.clone() } }",
     .printed = "fn f() -> Self {\n"
                "    Self {\n"
                "        first_field: a.clone(),\n"
                "        second_field: b.clone(),\n"
                "        third_field: c.clone()\n"
                "    }\n"
                "}\n"},
    {.name = "a declarative macro",
     .rust = "macro_rules! m { ($v:expr, $f:ident => :variant($a:expr)) => { "
             "match $v { E::A($f) => E::A($a), } }; }",
     .printed = "macro_rules! m {\n"
                "    ($v:expr, $f:ident => :variant($a:expr)) => {\n"
                "        match $v {\n"
                "            E::A($f) => E::A($a),\n"
                "        }\n"
                "    };\n"
                "}\n"},
    {.name = "enum and tuple bodies",
     .rust = "enum E { A, B(u8, (u16,)), C { x: [u8; 3] } } const ALL: [E; "
             "2usize] = [E::A, E::A,];",
     .printed = "enum E {\n"
                "    A,\n"
                "    B(u8, (u16,)),\n"
                "    C { x: [u8; 3] }\n"
                "}\n"
                "\n"
                "const ALL: [E; 2usize] = [E::A, E::A,];\n"},
};

TEST(PrettyLayout, Table) {
  for (const LayoutCase& c : kLayout) {
    lexer::Lexed lexed = testing::lex_ok(c.rust);
    EXPECT_EQ(pretty::print(lexed.stream.slice()), c.printed) << c.name;
    expect_round_trip(lexed.stream.slice(), c.name);
  }
}

// No tokens give no text at all, not even the newline that ends the rows above.
TEST(PrettyLayout, EmptyStream) { EXPECT_EQ(pretty::print(TokenSlice()), ""); }

// A round trip can't hold here: lexing the printed text gives back no invisible group, so the
// shape would lack its entry.
TEST(PrettyLayout, InvisibleGroupsPrintTheirContents) {
  lexer::Lexed lexed = testing::lex_ok("fn f() -> __open Vec<u8> __close {}");
  TokenStream with = testing::with_invisible_groups(lexed.stream);
  EXPECT_EQ(pretty::print(with.slice()), "fn f() -> Vec<u8> {}\n");
}

// Operators that only their spacing tells apart stay apart.
TEST(PrettyRoundTrip, Operators) {
  // These only have to lex, not parse as Rust. Closing a gap can change the tokens: `/ /b` without
  // its blank starts a line comment that swallows the rest, `r #x` becomes the raw identifier
  // `r#x`, and `0 . 1` becomes a float literal.
  const char* const kSources[] = {
      "a / /b/ *c",
      "x - -1",
      "f(& &x, * *y, !!z)",
      "a <= b >= c",
      "v[..=n] .. m",
      "Self::A => :b",
      "x as u8 < y",
      "(a) < (b) > c",
      "r #x r\"s\" r",
      "'a: 'b + 'c",
      "& 'a str",
      "a . 0 . 1",
      "$($x:tt)* $y",
      "#![allow(x)] #[a]",
      "x ? . y",
      "&& x || || y",
      "a=b==c!=d",
      "fn f<'a>(x: &'a u8) {}",
      "if x < y {} else if !z {}",
  };
  for (const char* source : kSources) {
    lexer::Lexed lexed = testing::lex_ok(source);
    expect_round_trip(lexed.stream.slice(), source);
  }
}

// Every generator's output, over items of each shape, prints as the same
// tokens.
TEST(PrettyRoundTrip, GeneratorOutput) {
  const char* const kItems[] = {
      "enum Color { Red, Green, #[value_enum(skip)] Blue }",
      "enum Shape { A(u8), B(String) }",
      ("pub struct Config<'a, T: Clone, const N: usize> where T: Default { "
       "#[cfg_display(debug_fmt)] name: &'a str, level: Option<u8>, "
       "#[partial_clone(default)] x: [T; N] }"),
      "struct Tuple(u8, #[partial_clone(partial)] Inner);",
      ("#[derive(serde::Deserialize)] pub struct S { /// doc\n #[cfg(x)] "
       "pub a: u32, b: Vec<Vec<u8>> }"),
      "union U { a: u32, b: f32 }",
      "enum Mixed { A, B { x: u8 }, C(u8, u16) }",
  };
  int outputs = 0;
  for (const char* item : kItems) {
    // One lexed item serves all generators and outlives each output made from it.
    lexer::Lexed lexed = testing::lex_ok(item);
    for (const tools::Generator& g : tools::generators()) {
      TokenStream out;
      try {
        out = g.run(lexed.stream.slice());
      } catch (const Failure&) {
        // A Failure means that the generator refuses this item, which is no error here. An
        // exception of another type would still fail the test.
        continue;
      }
      ++outputs;
      expect_round_trip(out.slice(), std::string(g.name) + " on " + item);
    }
  }
  // Without this floor the test would pass with nothing checked if the generators refused every
  // item.
  EXPECT_GE(outputs, 20);
}

// Nesting far deeper than any stack allows recursion for.
TEST(PrettyLayout, DeepNesting) {
  constexpr int kDepth = 200000;
  TokenStream s;
  Builder b(s);
  b.code("fn f()");
  // Even levels are braces and odd ones parentheses: level 0 is a brace, hence the `fn f() {`
  // expected below, and level 199999 is a parenthesis around `x`.
  for (int i = 0; i < kDepth; ++i)
    b.open(i % 2 ? Delimiter::Parenthesis : Delimiter::Brace);
  b.ident("x");
  for (int i = 0; i < kDepth; ++i) b.close();
  std::string text = pretty::print(s.slice());
  EXPECT_EQ(text.substr(0, 8), "fn f() {");
  lexer::Lexed again = lexer::lex(text);
  ASSERT_TRUE(again.ok);
  // Only the count is compared: `fn`, `f`, `()`, 200000 groups and `x` make 200004 tokens, since a
  // group is one token and its end is not stored as another.
  EXPECT_EQ(again.stream.tokens().size(), s.tokens().size());
}

}  // namespace
}  // namespace quorvel
