/*
 * Checks the Rust code that the enum derives generate and the messages they stop with. Source text
 * is lexed and given to a generator, and the output tokens are compared with expected text, which
 * helpers build around the part that varies between rows. Example tests take one enum and also
 * check which tokens keep their input spans; the others run through unusual declarations and
 * errors. The outputs depend on each other in one place: the `clap` impl calls `to_str`, a method
 * that the display derive writes. The test for skipped variants calls the attribute check
 * directly.
 */
#include "enums.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "parser.h"
#include "test_util.h"

namespace quorvel {
namespace {

using testing::error_of;
using testing::Generator;
using Outcome = testing::Expansion;

// Fixed to an enum named `E`, so rows that use it must declare that name. It calls `to_str`, which
// the impl before it in the output declares.
constexpr const char* kDisplayImpl =
    "#[automatically_derived] impl ::std::fmt::Display for E { fn fmt(&self, "
    "f: &mut "
    "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { ::std::write!(f, "
    "\"{}\", self.to_str()) } }";

TEST(EnumDisplay, ColorExample) {
  lexer::Lexed lexed = testing::lex_ok("enum Color { Red, Green }");
  Outcome r = testing::expand(enums::enum_display, lexed);
  ASSERT_EQ(r.error, "");
  // Two impls are expected, in this order. `Display` writes what `to_str` returns, so each
  // variant's text occurs once in the output.
  EXPECT_TOKENS(
      r.out,
      "impl Color { #[doc = \"Returns the variant's name as written.\"] "
      "pub fn to_str(&self) -> &'static str { match "
      "self { Self::Red => \"Red\", Self::Green => \"Green\", } } } "
      "#[automatically_derived] impl ::std::fmt::Display for Color { fn "
      "fmt(&self, f: &mut "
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
  // Discriminants, attributes and visibility leave the output unchanged. Variants with empty lists
  // count as fieldless, but the list must be in the pattern, as in `Self::B()`. A raw name keeps
  // its prefix in the string too, so `r#Type` is shown as `r#Type`.
  const Case cases[] = {
      // No variants: a reference to an empty enum is inhabited, so the
      // match is on the value.
      {"enum E {}", "match *self { }"},
      {"enum E { A = 1, B = 5 }",
       "match self { Self::A => \"A\", Self::B => \"B\", }"},
      {"enum E { A, B() }",
       "match self { Self::A => \"A\", Self::B() => \"B\", }"},
      {"enum E { A, B {} }",
       "match self { Self::A => \"A\", Self::B {} => \"B\", }"},
      {"enum E<T> where T: Copy { A, B }",
       "match self { Self::A => \"A\", Self::B => \"B\", }"},
      {"#[repr(u8)] pub(crate) enum E { #[doc = \"x\"] r#Type }",
       "match self { Self::r#Type => \"r#Type\", }"},
  };
  for (const Case& c : cases) {
    std::string expected = std::string(
                               "impl E { #[doc = \"Returns the variant's name "
                               "as written.\"] pub fn to_str(&self) -> "
                               "&'static str { ") +
                           c.to_str_body + " } } " + kDisplayImpl;
    testing::expect_expands(enums::enum_display, c.source, expected);
  }
}

TEST(EnumDisplay, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The first variant with fields is the one named: with `A { x: u8 }` before `B(u8)` the message
  // is about `E::A`. Parse errors start with a small `unable` here and in EnumFromStr, but with a
  // capital in the other derives.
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

// The `from_str` impl of `E` around the given match arms.
std::string from_str_impl(const std::string& arms) {
  // The catch-all arm must come last, since Rust takes the first arm that matches. It also
  // completes the match, so `arms` may be empty. The enum's name is already part of the error
  // text, while `{}` is left for the generated `format!` to fill at run time.
  return "#[automatically_derived] impl ::std::str::FromStr for E { type Err = "
         "::std::string::String; "
         "fn from_str(s: &str) -> ::std::result::Result<Self, Self::Err> { "
         "match s.to_ascii_lowercase().as_str() { " +
         arms +
         " _ => ::std::result::Result::Err(::std::format!(\"invalid E "
         "string: '{}'\", s)) } } }";
}

TEST(EnumFromStr, ModeExample) {
  lexer::Lexed lexed = testing::lex_ok("pub enum Mode { Fast, SlowMotion }");
  Outcome r = testing::expand(enums::enum_from_str, lexed);
  ASSERT_EQ(r.error, "");
  // Variant names are folded during expansion and the input at run time, so `SLOWMOTION` and
  // `SlowMotion` both reach the `"slowmotion"` arm. No separator is put between words, so
  // `slow-motion` is an error.
  EXPECT_TOKENS(
      r.out,
      "#[automatically_derived] impl ::std::str::FromStr for Mode { type Err = "
      "::std::string::String; "
      "fn from_str(s: &str) -> ::std::result::Result<Self, Self::Err> { "
      "match s.to_ascii_lowercase().as_str() { "
      "\"fast\" => ::std::result::Result::Ok(Self::Fast), "
      "\"slowmotion\" => ::std::result::Result::Ok(Self::SlowMotion), "
      "_ => ::std::result::Result::Err(::std::format!(\"invalid Mode string: "
      "'{}'\", s)) } } }");
  // The patterns and the error text are made from these names but are new string tokens, so each
  // name is listed once.
  EXPECT_EQ(testing::copied(r.out), "Mode Fast SlowMotion");
}

TEST(EnumFromStr, Shapes) {
  struct Case {
    const char* source;
    const char* arms;
  };
  // A pattern must have the form that `to_ascii_lowercase` gives, or its arm could not match. For
  // the variant `ÄrGER` the input `ÄRGER` matches, since `Ä` stays as it is on both sides, but
  // `ärger` doesn't. The raw prefix takes part as well: `r#Type` is matched by `r#type`, not by
  // `type`.
  const Case cases[] = {
      {"enum E {}", ""},
      {"enum E { A = 3 }", "\"a\" => ::std::result::Result::Ok(Self::A),"},
      // Same pattern twice; the first declared wins at run time.
      {"enum E { Ab, AB }",
       "\"ab\" => ::std::result::Result::Ok(Self::Ab), "
       "\"ab\" => ::std::result::Result::Ok(Self::AB),"},
      // Only ASCII letters fold.
      {"enum E { ÄrGER }",
       "\"Ärger\" => ::std::result::Result::Ok(Self::ÄrGER),"},
      {"enum E { r#Type }",
       "\"r#type\" => ::std::result::Result::Ok(Self::r#Type),"},
      // A variant declared with an empty list is named with it.
      {"enum E { A, B() }",
       "\"a\" => ::std::result::Result::Ok(Self::A), "
       "\"b\" => ::std::result::Result::Ok(Self::B()),"},
      {"enum E { A, B {} }",
       "\"a\" => ::std::result::Result::Ok(Self::A), "
       "\"b\" => ::std::result::Result::Ok(Self::B {}),"},
      {"#[derive(Clone)] pub(crate) enum E<T: Copy> where T: Send { A }",
       "\"a\" => ::std::result::Result::Ok(Self::A),"},
  };
  for (const Case& c : cases) {
    testing::expect_expands(enums::enum_from_str, c.source,
                            from_str_impl(c.arms));
  }
}

TEST(EnumFromStr, NameInErrorTextAsPrinted) {
  lexer::Lexed lexed = testing::lex_ok("enum r#Mode { A }");
  Outcome r = testing::expand(enums::enum_from_str, lexed);
  ASSERT_EQ(r.error, "");
  // Only this piece is searched for, because `from_str_impl` has the name `E` fixed in its text.
  EXPECT_NE(testing::render(r.out).find("\"invalid r#Mode string: '{}'\""),
            std::string::npos)
      << testing::render(r.out);
}

TEST(EnumAll, FooExample) {
  lexer::Lexed lexed = testing::lex_ok("enum Foo { A, B, C }");
  Outcome r = testing::expand(enums::enum_all, lexed);
  ASSERT_EQ(r.error, "");
  // A Rust const needs its full type, so the length is written out and must equal the number of
  // entries, or the generated code doesn't compile.
  EXPECT_TOKENS(r.out,
                "impl Foo { #[doc = \"Every variant, in declaration order.\"] "
                "pub const ALL: [Self; 3usize] = [Self::A, "
                "Self::B, Self::C,]; }");
  EXPECT_EQ(testing::copied(r.out), "Foo A B C");
  // The count is a generated `usize` literal, not source text.
  int literals = 0;
  for (const Token& t : r.out.tokens()) {
    // The doc text is a string literal too and is passed over, which leaves the count.
    if (!t.is_literal() || t.literal == LiteralKind::String) continue;
    ++literals;
    // The suffix is held in the literal's kind and the digits in its text, so `3usize` has the
    // text `3`.
    EXPECT_EQ(t.literal, LiteralKind::UsizeSuffixed);
    EXPECT_EQ(t.text, "3");
  }
  EXPECT_EQ(literals, 1);
}

TEST(EnumAll, Shapes) {
  struct Case {
    const char* source;
    const char* output;
  };
  // Entries follow the declaration and not the discriminants: `B = 2, A = 1` gives `[Self::B,
  // Self::A,]`. An empty enum gives the length `0usize` and a list without a comma.
  const Case cases[] = {
      {"enum E {}",
       "impl E { #[doc = \"Every variant, in declaration order.\"] pub const "
       "ALL: [Self; 0usize] = []; }"},
      {"enum E { B = 2, A = 1 }",
       "impl E { #[doc = \"Every variant, in declaration order.\"] pub const "
       "ALL: [Self; 2usize] = [Self::B, Self::A,]; }"},
      {"enum E<T> { A }",
       "impl E { #[doc = \"Every variant, in declaration order.\"] pub const "
       "ALL: [Self; 1usize] = [Self::A,]; }"},
      {"#[repr(u8)] pub enum E { #[doc = \"x\"] r#Type }",
       "impl E { #[doc = \"Every variant, in declaration order.\"] pub const "
       "ALL: [Self; 1usize] = [Self::r#Type,]; }"},
  };
  for (const Case& c : cases) {
    testing::expect_expands(enums::enum_all, c.source, c.output);
  }
}

// The `ValueEnum` impl of `E` around the given `ALL` entries and arms.
std::string value_enum_impl(const std::string& entries,
                            const std::string& arms) {
  // The list names the enum because a const inside a function is an item of its own and can't use
  // the `Self` of the impl around it. The arms stand in the method itself, where `Self` works. A
  // skipped variant has no arm and falls to the last one, which returns `None`.
  return "#[automatically_derived] impl ::clap::ValueEnum for E { fn "
         "value_variants<'a>() -> &'a "
         "[Self] { const ALL: &[E] = &[" +
         entries +
         "]; ALL } fn to_possible_value(&self) -> "
         "::std::option::Option<::clap::builder::PossibleValue> { match self "
         "{ " +
         arms + " _ => ::std::option::Option::None } } }";
}

// One arm of `to_possible_value`.
std::string value_arm(const std::string& pattern) {
  // The value's name is read through `to_str` at run time, so the enum must have that method for
  // the generated code to compile.
  return pattern +
         " => ::std::option::Option::Some("
         "::clap::builder::PossibleValue::new(self.to_str())),";
}

TEST(CustomValueEnum, ModeExample) {
  lexer::Lexed lexed = testing::lex_ok(
      "#[derive(Clone)] enum Mode { Fast, #[value_enum(skip)] Slow, Other }");
  Outcome r = testing::expand(enums::custom_value_enum, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(
      r.out,
      "#[automatically_derived] impl ::clap::ValueEnum for Mode { fn "
      "value_variants<'a>() -> &'a "
      "[Self] { const ALL: &[Mode] = &[Mode::Fast, Mode::Other,]; ALL } "
      "fn to_possible_value(&self) -> "
      "::std::option::Option<::clap::builder::PossibleValue> { match self { "
      "Self::Fast => ::std::option::Option::Some("
      "::clap::builder::PossibleValue::new(self.to_str())), "
      "Self::Other => ::std::option::Option::Some("
      "::clap::builder::PossibleValue::new(self.to_str())), "
      "_ => ::std::option::Option::None } } }");
  // In output order: the enum's name from the header and from the type of `ALL`, then enum and
  // variant for each of the two entries, then the variants from the arms, where `Self` is a new
  // token. `Slow` is skipped and leaves nothing behind.
  EXPECT_EQ(testing::copied(r.out),
            "Mode Mode Mode Fast Mode Other Fast Other");
  for (const Token& t : r.out.tokens()) {
    EXPECT_FALSE(t.is_literal()) << "no literal is generated";
  }
}

TEST(CustomValueEnum, Shapes) {
  struct Case {
    const char* source;
    // Strings and not pointers, since rows join `value_arm` results and a pointer into such a
    // temporary would dangle.
    std::string entries;
    std::string arms;
  };
  // An enum without variants and one with every variant skipped give the same output: an empty
  // list and just the `None` arm.
  const Case cases[] = {
      {"enum E {}", "", ""},
      {"enum E { #[value_enum(skip)] A, #[value_enum(skip)] B }", "", ""},
      {"enum E { A = 1, B = 2 }", "E::A, E::B,",
       value_arm("Self::A") + value_arm("Self::B")},
      // Empty lists are written out, in the entries and the patterns.
      {"enum E { A(), B {}, C }", "E::A(), E::B {}, E::C,",
       value_arm("Self::A()") + value_arm("Self::B {}") + value_arm("Self::C")},
      // Fields are not checked; such variants keep their bare paths.
      {"enum E { A(u8), B { x: u8 } }", "E::A, E::B,",
       value_arm("Self::A") + value_arm("Self::B")},
      {"enum E<T: Copy> where T: Send { r#Type }", "E::r#Type,",
       value_arm("Self::r#Type")},
  };
  for (const Case& c : cases) {
    testing::expect_expands(enums::custom_value_enum, c.source,
                            value_enum_impl(c.entries, c.arms));
  }
}

// "skip", "keep", or the message the skip test stops with, for a variant
// carrying `attrs`.
std::string skip_answer(const std::string& attrs) {
  // The attributes stand inside the braces, so they belong to the variant `V` and not to the enum.
  std::string source = "enum E { " + attrs + " V }";
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  // A fatal assertion can't be used in a function that returns a value. The empty string returned
  // after a failure equals none of the expected answers, so the caller's row fails as well.
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  if (!item.has_value()) return "";
  // The check returns a bool, but reports a bad attribute by throwing `Failure`. Turning the three
  // outcomes into strings lets one table cover them.
  try {
    return enums::value_enum_should_skip(
               testing::first_of(item.value().variants).attrs)
               ? "skip"
               : "keep";
  } catch (const Failure& f) {
    return std::string(f.message);
  }
}

TEST(CustomValueEnum, SkipTest) {
  const std::string prefix = "Failed to parse value_enum attribute: ";
  const std::string invalid = prefix + "Error(\"Invalid value_enum meta\")";
  struct Case {
    const char* attrs;
    std::string answer;
  };
  // Within one attribute the whole list is read, so `skip, hidden` fails. Across attributes
  // reading stops at the first that skips, so a `hidden` in a later one has no effect. An empty
  // list neither skips nor fails. Parentheses, brackets and braces are all accepted, while `Skip`
  // and paths such as `x::skip` are refused.
  const Case cases[] = {
      {"", "keep"},
      {"#[value_enum()]", "keep"},
      {"#[value_enum(skip)]", "skip"},
      {"#[value_enum(skip,)]", "skip"},
      {"#[value_enum(skip, skip)]", "skip"},
      {"#[value_enum[skip]]", "skip"},
      {"#[value_enum{skip}]", "skip"},
      // Other attributes are passed over, whatever they hold.
      {"/// docs\n#[serde(rename = \"x\")] #[x::value_enum(hidden)]", "keep"},
      {"#[doc = \"x\"] #[value_enum(skip)]", "skip"},
      // A raw path names the same attribute.
      {"#[value_enum()] #[r#value_enum(skip)]", "skip"},
      // Every `value_enum` attribute is read until one skips.
      {"#[value_enum()] #[value_enum(skip)]", "skip"},
      {"#[value_enum(skip)] #[value_enum(hidden)]", "skip"},
      {"#[value_enum()] #[value_enum(hidden)]", invalid},
      {"#[value_enum(hidden)]", invalid},
      {"#[value_enum(Skip)]", invalid},
      {"#[value_enum(::skip)]", invalid},
      {"#[value_enum(x::skip)]", invalid},
      // A bad option fails the attribute even after `skip`.
      {"#[value_enum(skip, hidden)]", invalid},
      // The reader's own errors: attrs_test.cpp.
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skip_answer(c.attrs), c.answer) << c.attrs;
  }
}

TEST(CustomValueEnum, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  // In the row with three variants `A` has no attribute and passes, then `B` stops the derive for
  // want of parentheses before the bad option on `C` is reached.
  const Case cases[] = {
      {"struct S;", "CustomValueEnum only supports enums"},
      {"union U { a: u8 }", "CustomValueEnum only supports enums"},
      // The first failing variant is reported.
      {"enum E { #[value_enum(a)] A, #[value_enum] B }",
       "Failed to parse value_enum attribute: Error(\"Invalid value_enum "
       "meta\")"},
      {"enum E { A, #[value_enum] B, #[value_enum(a)] C }",
       "Failed to parse value_enum attribute: Error(\"expected attribute "
       "arguments in parentheses: #[value_enum(...)]\")"},
      {"enum E { A } struct T;",
       "Unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(enums::custom_value_enum, c.source), c.message)
        << c.source;
  }
}

// The macro generated for `E` around its plain and wrapping arms.
std::string match_macro(const std::string& plain, const std::string& wrap) {
  // The macro's first rule yields the given expression from each arm; the second, chosen by
  // `:variant(...)`, wraps the result in the same variant again. An expression can't begin with a
  // single colon, so such a call doesn't fit the first rule. Neither match gets a catch-all arm,
  // so the listed variants must cover the whole enum.
  return "macro_rules! match_each_variant { "
         "($value:expr, $field:ident => $match_arm:expr) => { match $value { " +
         plain +
         " } }; ($value:expr, $field:ident => :variant($match_arm:expr)) => { "
         "match $value { " +
         wrap + " } }; }";
}

TEST(MatchEachVariantMacro, ExampleEnum) {
  lexer::Lexed lexed = testing::lex_ok(
      "enum Example { VariantA(u16), VariantB(u32), VariantC(u64) }");
  Outcome r = testing::expand(enums::match_each_variant_macro, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(
      r.out,
      "macro_rules! match_each_variant { "
      "( $ value : expr , $ field : ident => $ match_arm : expr ) => { "
      "match $ value { "
      "Example::VariantA($ field) => $ match_arm, "
      "Example::VariantB($ field) => $ match_arm, "
      "Example::VariantC($ field) => $ match_arm, } }; "
      "( $ value : expr , $ field : ident => : variant ( $ match_arm : expr ) "
      ") => { match $ value { "
      "Example::VariantA($ field) => Example::VariantA($ match_arm), "
      "Example::VariantB($ field) => Example::VariantB($ match_arm), "
      "Example::VariantC($ field) => Example::VariantC($ match_arm), } }; }");
  // A plain arm names the enum and the variant once, a wrapping arm twice, so three variants give
  // 6 + 12 = 18 names. `$field` and `$match_arm` are new tokens and aren't listed.
  EXPECT_EQ(testing::copied(r.out),
            "Example VariantA Example VariantB Example VariantC "
            "Example VariantA Example VariantA Example VariantB Example "
            "VariantB Example VariantC Example VariantC");
}

TEST(MatchEachVariantMacro, Shapes) {
  struct Case {
    const char* source;
    const char* plain;
    const char* wrap;
  };
  // Attributes and visibility, on the enum, a variant or its field, are left out, while raw names
  // keep their prefix. An empty enum leaves an empty match in both rules.
  const Case cases[] = {
      {"enum E {}", "", ""},
      // Generics and discriminants are not read.
      {"#[repr(u8)] enum E<T> where T: Copy { A(T) = 1, B(u8) = 3 }",
       "E::A($field) => $match_arm, E::B($field) => $match_arm,",
       "E::A($field) => E::A($match_arm), E::B($field) => E::B($match_arm),"},
      {"pub enum E<T> { #[doc = \"x\"] A(#[doc = \"y\"] pub T) }",
       "E::A($field) => $match_arm,", "E::A($field) => E::A($match_arm),"},
      {"enum r#E { r#A(u8) }", "r#E::r#A($field) => $match_arm,",
       "r#E::r#A($field) => r#E::r#A($match_arm),"},
  };
  for (const Case& c : cases) {
    testing::expect_expands(enums::match_each_variant_macro, c.source,
                            match_macro(c.plain, c.wrap));
  }
}

TEST(MatchEachVariantMacro, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Each variant in turn must have unnamed fields, and then exactly one. `B {}` fails the first
  // check although it is empty; `A()` passes it and fails the second with a count of 0. The count
  // message is laid out like a failed Rust `assert_eq!`, with the number found on the left and the
  // expected 1 on the right.
  const Case cases[] = {
      {"struct S;", "S is not an enum"},
      {"union r#U { a: u8 }", "r#U is not an enum"},
      {"enum E { A(u8), B }", "E::B should have unnamed fields"},
      {"enum E { A(u8), B { x: u8 } }", "E::B should have unnamed fields"},
      {"enum E { A(u8), B {} }", "E::B should have unnamed fields"},
      {"enum E { A(u8), B(u8, u16) }",
       "assertion `left == right` failed: E::B has 2 unnamed fields, "
       "expected 1\n  left: 2\n right: 1"},
      {"enum E { A() }",
       "assertion `left == right` failed: E::A has 0 unnamed fields, "
       "expected 1\n  left: 0\n right: 1"},
      // Declaration order decides which variant is reported.
      {"enum E { A(u8, u8), B }",
       "assertion `left == right` failed: E::A has 2 unnamed fields, "
       "expected 1\n  left: 2\n right: 1"},
      {"enum E { A, B(u8, u8) }", "E::A should have unnamed fields"},
      {"enum r#E { A(u8), r#B }", "r#E::r#B should have unnamed fields"},
      {"enum E { A(u8) } struct T;",
       "Unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(enums::match_each_variant_macro, c.source), c.message)
        << c.source;
  }
}

TEST(EnumDerives, Messages) {
  struct Case {
    Generator generator;
    const char* source;
    const char* message;
  };
  // EnumAll is stricter than EnumFromStr: it refuses `B()` and `B {}`, which the other takes. Its
  // entries are bare paths, and a bare `Self::B` isn't a value of the enum when the variant was
  // declared with a list. Both stop at the first variant that doesn't fit, so `B(u8)` is reported
  // before `C {}`.
  const Case cases[] = {
      {enums::enum_from_str, "struct S;",
       "EnumFromStr derive macro can only be applied to enums; S is not an "
       "enum"},
      {enums::enum_from_str, "union U { a: u8 }",
       "EnumFromStr derive macro can only be applied to enums; U is not an "
       "enum"},
      {enums::enum_from_str, "enum E { A, B(u8) }",
       "EnumFromStr macro only supports enums with only fieldless variants; "
       "E::B has fields"},
      {enums::enum_from_str, "enum E { A { x: u8 }, B(u8) }",
       "EnumFromStr macro only supports enums with only fieldless variants; "
       "E::A has fields"},
      {enums::enum_from_str, "enum E { A } struct T;",
       "unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
      {enums::enum_all, "struct S;",
       "EnumAll only supports enums; S is not an enum"},
      {enums::enum_all, "union U { a: u8 }",
       "EnumAll only supports enums; U is not an enum"},
      {enums::enum_all, "enum E { A, B() }",
       "EnumAll only supports enums with fieldless variants; E::B is not a "
       "fieldless variant"},
      {enums::enum_all, "enum E { A, B {} }",
       "EnumAll only supports enums with fieldless variants; E::B is not a "
       "fieldless variant"},
      {enums::enum_all, "enum E { A, B(u8), C {} }",
       "EnumAll only supports enums with fieldless variants; E::B is not a "
       "fieldless variant"},
      {enums::enum_all, "enum r#E { r#A { x: u8 } }",
       "EnumAll only supports enums with fieldless variants; r#E::r#A is not "
       "a fieldless variant"},
      {enums::enum_all, "enum E { A } struct T;",
       "Unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.generator, c.source), c.message) << c.source;
  }
}

}  // namespace
}  // namespace quorvel
