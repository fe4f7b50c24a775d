#include "scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace quorvel {
namespace {

std::string kind_name(ItemKind k) {
  return k == ItemKind::Struct ? "struct"
         : k == ItemKind::Enum ? "enum"
                               : "union";
}

// The items found in `source`, as `kind Name` joined by `, `.
std::string found(const char* source) {
  lexer::Lexed lexed = testing::lex_ok(source);
  std::string out;
  for (const scan::FoundItem& item : scan::find_items(lexed.stream.slice())) {
    if (!out.empty()) out += ", ";
    out += kind_name(item.kind) + " " + std::string(printed(*item.name));
  }
  return out;
}

struct FindCase {
  const char* source;
  const char* items;
};

const FindCase kFind[] = {
    {"struct A; enum B { X } union C { a: u8 }", "struct A, enum B, union C"},
    {"mod m { pub mod n { pub(crate) struct A(u8); } }", "struct A"},
    {"fn f() { let x = 1; #[derive(X)] enum Local { A } }", "enum Local"},
    {"impl S { fn f(&self) { struct InMethod; } }", "struct InMethod"},
    {"trait T { fn f() { union InTrait { a: u8 } } }", "union InTrait"},
    {"const _: () = { struct InConst; };", "struct InConst"},
    // Declarations inside a declaration: a block in an array length.
    {"struct Outer { a: [u8; { struct Inner; 1 }] }",
     "struct Outer, struct Inner"},
    // Macro bodies are not searched, but `if !x {}` is not a macro.
    {"m! { struct A; } m!(enum B {}); a::b![union C { x: u8 }]", ""},
    {"macro_rules! m { () => { struct A; } }", ""},
    {"fn f() { if !ok { struct InIf; } while !done { enum InWhile {} } }",
     "struct InIf, enum InWhile"},
    // `union` is a keyword only where it declares one.
    {"fn f() { let union = 1; union += 2; } union U<T> { a: T }", "union U"},
    // Raw identifiers and names that are not identifiers.
    {"fn r#struct() {} struct 1; enum", ""},
};

TEST(FindItems, Table) {
  for (const FindCase& c : kFind) {
    EXPECT_EQ(found(c.source), c.items) << c.source;
  }
}

// The item's tokens, rendered.
std::string extent(const char* source) {
  lexer::Lexed lexed = testing::lex_ok(source);
  std::vector<scan::FoundItem> items = scan::find_items(lexed.stream.slice());
  if (items.empty()) return "(none)";
  return testing::render(items.front().tokens);
}

TEST(FindItems, ExtentFromAttributesToTheEnd) {
  struct Case {
    const char* source;
    const char* tokens;
  };
  const Case cases[] = {
      {"#[a] /// doc\n pub(crate) struct S; fn f() {}",
       "# [ a ] # [ doc = \" doc\" ] pub ( crate ) struct S ;"},
      // An attribute broken off by another token does not belong.
      {"#[a] fn f() {} #[b] struct S {} x", "# [ b ] struct S { }"},
      // Inner attributes never do.
      {"#![a] struct S;", "struct S ;"},
      // Generics and where clauses with braces, arrows and `>>` inside.
      {"struct S<T: Fn() -> u8, const N: usize = { 3 }> where T: Tr<{ N }>, "
       "Vec<Vec<T>>: X { a: T } struct Next;",
       "struct S < T : Fn ( ) -> u8 , const N : usize = { 3 } > where T : Tr "
       "< { N } >, Vec < Vec < T >>: X { a : T }"},
      {"struct T(u8) where u8: Copy; struct Next;",
       "struct T ( u8 ) where u8 : Copy ;"},
      // No end in the group: to the end of it.
      {"fn f() { enum E }", "enum E"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extent(c.source), c.tokens) << c.source;
  }
}

// `name derive?` for each macro use of the first item.
std::string uses(const char* source) {
  lexer::Lexed lexed = testing::lex_ok(source);
  std::vector<scan::FoundItem> items = scan::find_items(lexed.stream.slice());
  std::string out;
  for (const scan::MacroUse& u : scan::macro_uses(items.at(0))) {
    if (!out.empty()) out += ", ";
    out += std::to_string(u.attr) + ":" + std::string(u.name) +
           (u.derive ? "" : "(attr)") + "@" + testing::render(u.path);
  }
  return out;
}

TEST(MacroUses, DerivesAndAttributesInOrder) {
  EXPECT_EQ(uses("#[derive(Debug, quorvel_macros::EnumDisplay,)] #[doc = "
                 "\"x\"] #[::a::deserialize_default_on_error(x = 1)] "
                 "#[derive(EnumAll)] enum E { A }"),
            "0:Debug@Debug, 0:EnumDisplay@quorvel_macros :: EnumDisplay, "
            "1:doc(attr)@doc, "
            "2:deserialize_default_on_error(attr)@:: a :: "
            "deserialize_default_on_error, 3:EnumAll@EnumAll");
  // Entries that are not paths, and attributes without a path, are passed
  // over.
  EXPECT_EQ(uses("#[derive(, 1, A<B>, ::)] #[] #[derive] struct S;"),
            "2:derive(attr)@derive");
}

TEST(WithoutAttr, RemovesOnlyThatAttribute) {
  lexer::Lexed lexed = testing::lex_ok(
      "#[derive(A)] #[cfg_display(skip)] #[derive(EnumAll)] pub enum E { "
      "#[value_enum(skip)] X }");
  std::vector<scan::FoundItem> items = scan::find_items(lexed.stream.slice());
  ASSERT_EQ(items.size(), 1u);
  TokenStream input = scan::without_attr(items[0], 2);
  EXPECT_TOKENS(input,
                "#[derive(A)] #[cfg_display(skip)] pub enum E { "
                "#[value_enum(skip)] X }");
  // Copies keep their spans: the name's is its index in the file.
  std::uint32_t name_span = 0;
  for (const Token& t : input.tokens()) {
    if (t.is_ident("E")) name_span = t.span;
  }
  EXPECT_EQ(name_span, items[0].name - lexed.stream.slice().first());
  EXPECT_TOKENS(scan::without_attr(items[0], 0),
                "#[cfg_display(skip)] #[derive(EnumAll)] pub enum E { "
                "#[value_enum(skip)] X }");
}

// Nesting far deeper than any stack allows recursion for.
TEST(FindItems, DeepNesting) {
  constexpr int kDepth = 100000;
  std::string source;
  for (int i = 0; i < kDepth; ++i) source += "mod m { fn f() { (";
  source += "{ struct Deep; }";
  for (int i = 0; i < kDepth; ++i) source += ") } }";
  source += " struct After;";
  EXPECT_EQ(found(source.c_str()), "struct Deep, struct After");
}

}  // namespace
}  // namespace quorvel
