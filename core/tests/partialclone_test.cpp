/*
 * Checks the code generator that turns a Rust struct or enum into an implementation of the
 * `PartialClone` trait, comparing output tokens and failure messages with expected text. Source
 * strings go through the lexer, then either through the whole generator by way of
 * `testing::expand`, or through the parser straight into one of the body builders or the attribute
 * reader. Tables split the work: one fixes method bodies, one implementation heads, and others the
 * field modes and the messages. A field's mode selects the expression written for it:
 * `Clone::clone` without an attribute, `PartialClone::partial_clone` for `partial`, and
 * `Default::default` for `default`.
 */
#include "partialclone.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "parser.h"
#include "test_util.h"

namespace quorvel {
namespace {

using partialclone::PartialCloneAttr;

// Written without spaces, while the expected texts below space out every token. Both forms serve
// as expected output, so the comparison is by token and not by character.
constexpr const char* kTrait = "::quorvel_common::frontend::PartialClone";

using testing::Expansion;

// Binds the generator, so that a table of messages needs to supply the source alone.
std::string error_of(const char* source) {
  return testing::error_of(partialclone::partial_clone, source);
}

// The implementation for a type without generics, around `body`.
std::string impl_for(const char* name, const std::string& body) {
  // There is no `< ... >` after `impl` or after the name, and no where clause, so a source with
  // generic parameters cannot be checked with this helper.
  return std::string("#[automatically_derived] impl ") + kTrait + " for " +
         name + " { fn partial_clone(&self) -> Self { " + body + " } }";
}

// A unit struct has no fields to clone, so the body is the bare `Self`, with neither braces nor
// parentheses.
TEST(PartialClone, UnitStruct) {
  lexer::Lexed lexed = testing::lex_ok("struct Unit;");
  Expansion r = testing::expand(partialclone::partial_clone, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(r.out,
                "#[automatically_derived] impl :: quorvel_common :: frontend "
                ":: PartialClone for Unit "
                "{ fn partial_clone ( & self ) -> Self { Self } }");
  // `copied` lists the output tokens that keep a span from the input. The type's name occurs once,
  // in the head, because the body says `Self` instead of repeating it.
  EXPECT_EQ(testing::copied(r.out), "Unit");
}

// The parameter gets the `PartialClone` bound and no `Clone` bound, even though the field without
// an attribute is cloned through `Clone::clone`.
TEST(PartialClone, GenericTupleStructIsBoundByPartialCloneOnly) {
  lexer::Lexed lexed = testing::lex_ok("struct W<T>(T);");
  Expansion r = testing::expand(partialclone::partial_clone, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(r.out,
                "#[automatically_derived] impl < T : :: quorvel_common :: "
                "frontend :: PartialClone > :: "
                "quorvel_common :: frontend :: PartialClone for W < T > { fn "
                "partial_clone ( & self ) -> Self { Self ( :: std :: clone :: "
                "Clone :: clone ( & self . 0 ) , ) } }");
  // The name and the parameter keep their spans; the index is new.
  EXPECT_EQ(testing::copied(r.out), "T W T");
}

// Covers unit, tuple and braced variants in one match. A `default` field is matched with `_`,
// since its old value is not needed, yet it still uses up its position: `B` binds `t0` and `t2`,
// never `t1`. A braced field has to be named in the pattern, so there it becomes `y : _`.
TEST(PartialClone, EnumWithEveryVariantShape) {
  lexer::Lexed lexed = testing::lex_ok(
      "enum E { A, B(u8, #[partial_clone(default)] Vec<u8>, String), D { x: "
      "u8, #[partial_clone(default)] y: Vec<u8> } }");
  Expansion r = testing::expand(partialclone::partial_clone, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(
      r.out,
      impl_for(
          "E",
          "match self { Self :: A => Self :: A , Self :: B ( t0 , _ , t2 , ) "
          "=> Self :: B ( :: std :: clone :: Clone :: clone ( t0 ) , :: std "
          ":: default :: Default :: default ( ) , :: std :: clone :: Clone :: "
          "clone ( t2 ) , ) , Self :: D { x , y : _ , } => Self :: D { x : :: "
          "std :: clone :: Clone :: clone ( x ) , y : :: std :: default :: "
          "Default :: default ( ) , } , }"));
  // Variant and field names keep their spans; bindings `t0`, `t2` are new.
  EXPECT_EQ(testing::copied(r.out), "E A A B B D x y D x x y");
}

// Checks what stands between the braces of `partial_clone`, for types without generics. Positions
// in a tuple struct count `default` fields too: in `Nested` the middle field is not read, and the
// last one is still `self . 2`.
TEST(PartialClone, Bodies) {
  struct Case {
    const char* source;
    const char* name;
    const char* body;
  };
  // Empty shapes keep their own delimiters: `struct S {}` gives `Self { }`, `struct S();` gives
  // `Self ( )`, and `struct S;` gives plain `Self`. For packed types, Rust refuses a reference to
  // a field that may be misaligned, so `{ self . a }` first moves the value into a temporary that
  // can be borrowed. `packed` is recognised inside a longer `repr` list as well, while `align(8)`
  // leaves the plain borrow.
  const Case cases[] = {
      {"struct Nested(Vec<u8>, #[partial_clone(default)] Vec<u16>, String);",
       "Nested",
       "Self ( :: std :: clone :: Clone :: clone ( & self . 0 ) , :: std :: "
       "default :: Default :: default ( ) , :: std :: clone :: Clone :: clone "
       "( & self . 2 ) , )"},
      {"struct UnnamedFields(Vec<u8>, #[partial_clone(default)] Vec<u16>, "
       "#[partial_clone(partial)] Nested);",
       "UnnamedFields",
       "Self ( :: std :: clone :: Clone :: clone ( & self . 0 ) , :: std :: "
       "default :: Default :: default ( ) , :: quorvel_common :: frontend :: "
       "PartialClone :: partial_clone ( & self . 2 ) , )"},
      {"struct S { a: u8, #[partial_clone(partial)] b: Inner }", "S",
       "Self { a : :: std :: clone :: Clone :: clone ( & self . a ) , b : :: "
       "quorvel_common :: frontend :: PartialClone :: partial_clone ( & self "
       ". b ) , }"},
      {"struct S { #[partial_clone(default)] r#type: u8 }", "S",
       "Self { r#type : :: std :: default :: Default :: default ( ) , }"},
      // A packed struct's fields are read by value into a block, never
      // borrowed in place; any other representation keeps the borrow.
      {"#[repr(packed)] struct S { a: u8, #[partial_clone(partial)] b: Inner, "
       "#[partial_clone(default)] c: u32 }",
       "S",
       "Self { a : :: std :: clone :: Clone :: clone ( & { self . a } ) , b : "
       ":: quorvel_common :: frontend :: PartialClone :: partial_clone ( & { "
       "self . b } ) , c : :: std :: default :: Default :: default ( ) , }"},
      {"#[repr(C, packed(2))] struct S(u8, u32);", "S",
       "Self ( :: std :: clone :: Clone :: clone ( & { self . 0 } ) , :: std "
       ":: clone :: Clone :: clone ( & { self . 1 } ) , )"},
      {"#[repr(C, align(8))] struct S(u8);", "S",
       "Self ( :: std :: clone :: Clone :: clone ( & self . 0 ) , )"},
      {"struct S {}", "S", "Self { }"},
      {"struct S();", "S", "Self ( )"},
      {"struct S;", "S", "Self"},
      // No variants: a reference to an empty enum is inhabited, so the match
      // is on the value.
      {"enum S {}", "S", "match *self { }"},
      {"enum S { V {}, U() }", "S",
       "match self { Self :: V { } => Self :: V { } , Self :: U ( ) => Self "
       ":: U ( ) , }"},
      // Bindings count every field and start again in each variant.
      {"enum S { A(#[partial_clone(partial)] u8, u8), "
       "B(#[partial_clone(default)] u8, u8) }",
       "S",
       "match self { Self :: A ( t0 , t1 , ) => Self :: A ( :: quorvel_common "
       ":: frontend :: PartialClone :: partial_clone ( t0 ) , :: std :: clone "
       ":: Clone :: clone ( t1 ) , ) , Self :: B ( _ , t1 , ) => Self :: B ( "
       ":: std :: default :: Default :: default ( ) , :: std :: clone :: Clone "
       ":: clone ( t1 ) , ) , }"},
      {"enum S { V { #[partial_clone(partial)] a: u8, r#b: u8 } }", "S",
       "match self { Self :: V { a , r#b , } => Self :: V { a : :: "
       "quorvel_common :: frontend :: PartialClone :: partial_clone ( a ) , "
       "r#b : :: std :: clone :: Clone :: clone ( r#b ) , } , }"},
  };
  for (const Case& c : cases) {
    testing::expect_expands(partialclone::partial_clone, c.source,
                            impl_for(c.name, c.body));
  }
}

// Calls the two body builders directly on parsed items, without the head that the full generator
// puts around them.
TEST(PartialClone, BodyBuildersAlone) {
  lexer::Lexed lexed = testing::lex_ok(
      "enum E { A(u8, #[partial_clone(default)] u8) } struct S(u8, "
      "#[partial_clone(partial)] u8);");
  // Two items do not make one input; parse each on its own.
  TokenSlice all = lexed.stream.slice();
  auto it = all.begin();
  // Iteration steps over a delimited group as one element, so three steps pass the whole enum and
  // leave `it` on `struct`.
  for (int i = 0; i < 3; ++i) ++it;  // `enum`, `E`, `{ ... }`
  // `it` is the exclusive end of the first slice and the start of the second, so the two items
  // share no token and none is lost between them.
  Parsed<Item> e = parser::parse_item(TokenSlice(all.first(), it.get()));
  Parsed<Item> s = parser::parse_item(TokenSlice(it.get(), all.last()));
  ASSERT_TRUE(e.has_value()) << e.error();
  ASSERT_TRUE(s.has_value()) << s.error();
  EXPECT_TOKENS(partialclone::partial_clone_enum_body(e.value().variants),
                "match self { Self :: A ( t0 , _ , ) => Self :: A ( :: std :: "
                "clone :: Clone :: clone ( t0 ) , :: std :: default :: Default "
                ":: default ( ) , ) , }");
  EXPECT_TOKENS(partialclone::partial_clone_struct_body(s.value().fields),
                "Self ( :: std :: clone :: Clone :: clone ( & self . 0 ) , :: "
                "quorvel_common :: frontend :: PartialClone :: partial_clone ( "
                "& self . 1 ) , )");
  // The second argument selects the by-value reads used for packed structs. Left out, as in the
  // call above, it gives plain borrows. The builder sees only the fields, so the caller has to
  // pass this on.
  EXPECT_TOKENS(
      partialclone::partial_clone_struct_body(s.value().fields, true),
      "Self ( :: std :: clone :: Clone :: clone ( & { self . 0 } ) , :: "
      "quorvel_common :: frontend :: PartialClone :: partial_clone ( & { self "
      ". 1 } ) , )");
}

// Checks the generics in the head. Type parameters gain the trait bound after their own bounds,
// even when the source already wrote `PartialClone`; lifetimes and const parameters gain none.
// Defaults such as `= u8` and `= 3` are dropped, because Rust does not allow them on an `impl`.
// The where clause is carried over unchanged.
TEST(PartialClone, GenericHeads) {
  struct Case {
    const char* source;
    const char* head;  // everything before the implementation's body
  };
  const Case cases[] = {
      {"struct S<'a, T: Clone, const N: usize> where T: Send { x: &'a [T; N] }",
       "#[automatically_derived] impl < 'a , T : Clone + :: quorvel_common :: "
       "frontend :: PartialClone "
       ", const N : usize > :: quorvel_common :: frontend :: PartialClone for "
       "S < 'a , T , N > where T : Send"},
      {"struct S<T = u8, const N: usize = 3> { x: [T; N] }",
       "#[automatically_derived] impl < T : :: quorvel_common :: frontend :: "
       "PartialClone , const N : "
       "usize > :: quorvel_common :: frontend :: PartialClone for S < T , N >"},
      {"struct S<'a> { x: &'a u8 }",
       "#[automatically_derived] impl < 'a > :: quorvel_common :: frontend :: "
       "PartialClone for S < 'a "
       ">"},
      {"struct S<T: PartialClone>(T);",
       "#[automatically_derived] impl < T : PartialClone + :: quorvel_common "
       ":: frontend :: "
       "PartialClone > :: quorvel_common :: frontend :: PartialClone for S < "
       "T >"},
      // Lifetimes first, whatever the declaration order.
      {"struct S<T: Clone, 'a, U>(&'a T, U) where U: Copy;",
       "#[automatically_derived] impl < 'a , T : Clone + :: quorvel_common :: "
       "frontend :: PartialClone "
       ", U : :: quorvel_common :: frontend :: PartialClone > :: "
       "quorvel_common :: frontend :: PartialClone for S < 'a , T , U > where "
       "U : Copy"},
      {"enum S<T> where T: Send { A(T) }",
       "#[automatically_derived] impl < T : :: quorvel_common :: frontend :: "
       "PartialClone > :: "
       "quorvel_common :: frontend :: PartialClone for S < T > where T : "
       "Send"},
  };
  for (const Case& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Expansion r = testing::expand(partialclone::partial_clone, lexed);
    ASSERT_EQ(r.error, "") << c.source;
    std::string rendered = testing::render(r.out);
    // The expected head goes through the same rendering as the output, so that the two strings can
    // be compared by prefix.
    std::string head = testing::rendered_rust(c.head);
    EXPECT_EQ(rendered.substr(0, head.size()), head) << c.source;
    // The prefix test alone would also accept a head that goes on, say with an extra where clause.
    // Requiring the five characters ` { fn` right after it proves that the head ends there.
    EXPECT_EQ(rendered.substr(head.size(), 5), " { fn") << c.source;
  }
}

// Parses `struct S { <attrs> x: u8 }` and reads the field's mode.
PartialCloneAttr mode_of(const std::string& attrs) {
  std::string source = "struct S { " + attrs + " x: u8 }";
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  // An ASSERT macro would not compile here, because on failure it returns without a value and this
  // function has a result.
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  // Throws `Failure` when the attribute is malformed; the `Messages` test below relies on that.
  return partialclone::parse_partial_clone_attr(item.value().fields.list[0]);
}

TEST(PartialCloneAttr, StoredInOneByte) {
  // Checked at compile time, so a wider underlying type stops the build instead of failing a run.
  static_assert(sizeof(PartialCloneAttr) == 1);
  EXPECT_EQ(static_cast<int>(PartialCloneAttr::Clone), 0);
  EXPECT_EQ(static_cast<int>(PartialCloneAttr::Partial), 1);
  EXPECT_EQ(static_cast<int>(PartialCloneAttr::Default), 2);
}

TEST(PartialCloneAttr, Modes) {
  struct Case {
    const char* attrs;
    PartialCloneAttr mode;
  };
  // An attribute counts only if its whole path is `partial_clone`, so `x::partial_clone` is passed
  // over and the mode stays `Clone`. Any of the three delimiters works, as do a trailing comma and
  // the same word given twice. Attributes after the first are not even validated: a later
  // `#[partial_clone(other)]` or bare `#[partial_clone]` raises no error.
  const Case cases[] = {
      {"", PartialCloneAttr::Clone},
      {"/// docs\n#[serde(default)] #[x::partial_clone(partial)]",
       PartialCloneAttr::Clone},
      // A raw path names the same attribute.
      {"#[r#partial_clone(default)] #[partial_clone(partial)]",
       PartialCloneAttr::Default},
      {"#[partial_clone(partial)]", PartialCloneAttr::Partial},
      {"#[partial_clone(default,)]", PartialCloneAttr::Default},
      {"#[partial_clone(partial, partial)]", PartialCloneAttr::Partial},
      {"#[partial_clone[default]]", PartialCloneAttr::Default},
      {"#[partial_clone{partial}]", PartialCloneAttr::Partial},
      // Only the first `partial_clone` attribute is read.
      {"#[partial_clone(partial)] #[partial_clone(default)]",
       PartialCloneAttr::Partial},
      {"#[partial_clone(default)] #[partial_clone(partial)]",
       PartialCloneAttr::Default},
      {"#[partial_clone(partial)] #[partial_clone(other)]",
       PartialCloneAttr::Partial},
      {"#[doc = \"x\"] #[partial_clone(default)] #[partial_clone]",
       PartialCloneAttr::Default},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mode_of(c.attrs), c.mode) << c.attrs;
  }
}

TEST(PartialCloneAttr, Messages) {
  // Prefix for errors met while reading the nested words. An empty list, or both words together,
  // is found only after reading succeeds and has a message without this prefix.
  constexpr const char* kReading =
      "partial_clone attribute missing nested attribute of 'partial' or "
      "'default': ";
  constexpr const char* kNotAWord =
      "Error(\"nested partial_clone attribute must be 'partial' or "
      "'default'\")";
  struct Case {
    const char* attrs;
    std::string message;
  };
  // The words must match exactly: `Partial`, `::partial` and `a::default` are refused. So is
  // `r#partial`, although a raw `r#partial_clone` is accepted as the attribute's own name.
  const Case cases[] = {
      {"#[partial_clone()]",
       "partial_clone attribute must have nested attribute of either "
       "'partial' or 'default'"},
      {"#[partial_clone(partial, default)]",
       "partial_clone has both 'partial' and 'default' attributes, expected "
       "exactly one"},
      {"#[partial_clone(default, partial)]",
       "partial_clone has both 'partial' and 'default' attributes, expected "
       "exactly one"},
      {"#[partial_clone(clone)]", std::string(kReading) + kNotAWord},
      {"#[partial_clone(Partial)]", std::string(kReading) + kNotAWord},
      {"#[partial_clone(::partial)]", std::string(kReading) + kNotAWord},
      {"#[partial_clone(r#partial)]", std::string(kReading) + kNotAWord},
      {"#[partial_clone(a::default)]", std::string(kReading) + kNotAWord},
      // A reading error wins over both words read before it.
      {"#[partial_clone(partial, default, other)]",
       std::string(kReading) + kNotAWord},
      {"#[partial_clone(other)] #[partial_clone(partial)]",
       std::string(kReading) + kNotAWord},
      // The reader's own errors: attrs_test.cpp.
  };
  for (const Case& c : cases) {
    // Stays empty if nothing is thrown. No expected message is empty, so a wrongly accepted
    // attribute fails the comparison below.
    std::string message;
    try {
      mode_of(c.attrs);
    } catch (const Failure& f) {
      message = f.message;
    }
    EXPECT_EQ(message, c.message) << c.attrs;
  }
}

// Failures seen through the whole generator, where order decides which one is reported. In the
// enum case the empty list in `A` is reported and the bad word in `B` is not; in the last struct,
// `b` fails before the bare attribute on `c` is reached.
TEST(PartialClone, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  const Case cases[] = {
      {"struct S; struct T;",
       "Unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
      // The union test comes before any field is read.
      {"union r#U { #[partial_clone] a: u8 }",
       "PartialClone does not support unions; r#U is a union"},
      // Fields are read in declaration order, variant by variant.
      {"enum E { A(#[partial_clone()] u8), B { #[partial_clone(x)] b: u8 } }",
       "partial_clone attribute must have nested attribute of either "
       "'partial' or 'default'"},
      {"struct S { a: u8, #[partial_clone(partial, default)] b: u8, "
       "#[partial_clone] c: u8 }",
       "partial_clone has both 'partial' and 'default' attributes, expected "
       "exactly one"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(error_of(c.source), c.message) << c.source;
  }
}

// On a field, `other` and the bare attribute would both be errors; here they pass unnoticed.
// `partial` on variant `B` does not extend to its field either, so `t0` is still cloned with
// `Clone::clone`.
TEST(PartialClone, AttributesOnItemAndVariantsAreNotRead) {
  lexer::Lexed lexed = testing::lex_ok(
      "#[partial_clone(other)] enum E { #[partial_clone] A, "
      "#[partial_clone(partial)] B(u8) }");
  Expansion r = testing::expand(partialclone::partial_clone, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(r.out,
                impl_for("E",
                         "match self { Self :: A => Self :: A , Self :: B ( t0 "
                         ", ) => Self :: B ( :: std :: clone :: Clone :: clone "
                         "( t0 ) , ) , }"));
}

}  // namespace
}  // namespace quorvel
