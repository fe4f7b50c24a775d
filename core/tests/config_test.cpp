#include "config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failure.h"
#include "parser.h"
#include "test_util.h"

namespace quorvel {
namespace {

using config::CfgDisplayAttr;

using Output = testing::Expansion;

// The whole implementation for a struct `S` without generics.
std::string display_impl(const std::string& statements) {
  return "#[automatically_derived] impl ::std::fmt::Display for S { fn "
         "fmt(&self, f: &mut "
         "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
         "::std::writeln!(f)?; " +
         statements + " } }";
}

// Fields before the last one end in `writeln!(...)?;` and the last one is a bare `write!(...)`.
// With `foo` and `z`, `foo` gets the line break and the early return, while `z` supplies the
// return value and leaves no newline at the end.
TEST(ConfigDisplay, StatementShapes) {
  struct Case {
    // The struct has to be called `S` and have no generics, because `display_impl` hard-codes that
    // header.
    const char* source;
    // Only what follows the opening `writeln!(f)?;`, since `display_impl` adds the rest.
    const char* statements;
  };
  // The `indent_nested` rows rely on a nested impl printing a newline and two spaces before each
  // field. If `inner` prints "\n  a: 1", the replacement makes the text "  inner: \n    a: 1", so
  // the nested field sits two columns deeper than its parent.
  const Case cases[] = {
      {"struct S { foo: u32, z: u8 }",
       "::std::writeln!(f, \"{}\", format!(\"  foo: {}\", self.foo))?; "
       "::std::write!(f, \"{}\", format!(\"  z: {}\", self.z))"},
      {"struct S { #[cfg_display(debug_fmt)] baz: NotDisplay, z: u8 }",
       "::std::writeln!(f, \"{}\", format!(\"  baz: {:?}\", self.baz))?; "
       "::std::write!(f, \"{}\", format!(\"  z: {}\", self.z))"},
      {"struct S { #[cfg_display(path)] dir: PathBuf }",
       "::std::write!(f, \"{}\", format!(\"  dir: {}\", self.dir.display()))"},
      {"struct S { a: Option<String>, z: u8 }",
       "::std::writeln!(f, \"{}\", self.a.as_ref().map(|f| format!(\"  a: "
       "{}\", f)).unwrap_or_else(|| \"  a: <None>\".into()))?; "
       "::std::write!(f, \"{}\", format!(\"  z: {}\", self.z))"},
      {"struct S { #[cfg_display(indent_nested)] inner: Inner }",
       "::std::write!(f, \"{}\", format!(\"  inner: {}\", "
       "self.inner).replace(\"\\n  \", \"\\n    \"))"},
      // Flags combine; the optional unwrapping comes before the replacement.
      {"struct S { #[cfg_display(indent_nested, path, debug_fmt)] p: "
       "Option<PathBuf> }",
       "::std::write!(f, \"{}\", self.p.as_ref().map(|f| format!(\"  p: "
       "{:?}\", f.display())).unwrap_or_else(|| \"  p: "
       "<None>\".into()).replace(\"\\n  \", \"\\n    \"))"},
      // A skipped last field: the last one left is written with `write!`.
      {"struct S { a: u8, #[cfg_display(skip)] b: u8 }",
       "::std::write!(f, \"{}\", format!(\"  a: {}\", self.a))"},
      // A packed struct's fields are read by value into a block, as the
      // formatting macros, `as_ref` and `display` would borrow them.
      {"#[repr(C, packed)] struct S { foo: u32, o: Option<u8>, "
       "#[cfg_display(path, indent_nested)] p: &'static Path }",
       "::std::writeln!(f, \"{}\", format!(\"  foo: {}\", { self.foo }))?; "
       "::std::writeln!(f, \"{}\", { self.o }.as_ref().map(|f| format!(\"  "
       "o: {}\", f)).unwrap_or_else(|| \"  o: <None>\".into()))?; "
       "::std::write!(f, \"{}\", format!(\"  p: {}\", { self.p "
       "}.display()).replace(\"\\n  \", \"\\n    \"))"},
      {"#[repr(align(4))] struct S { o: Option<u8> }",
       "::std::write!(f, \"{}\", self.o.as_ref().map(|f| format!(\"  o: "
       "{}\", f)).unwrap_or_else(|| \"  o: <None>\".into()))"},
      // Raw identifiers keep their prefix in the label and in the access.
      {"struct S { r#type: u8 }",
       "::std::write!(f, \"{}\", format!(\"  r#type: {}\", self.r#type))"},
  };
  // `source` and `statements` describe one struct from both sides, so a new option needs a row
  // with both.
  for (const Case& c : cases) {
    testing::expect_expands(config::config_display, c.source,
                            display_impl(c.statements));
  }
}

// The expected text "S a b" holds the struct's name and the two field names once each: neither the
// `Option<u8>` type nor the attributes are carried over. It also shows that `skip` written on the
// struct itself hides no field.
TEST(ConfigDisplay, OnlyNamesComeFromTheInput) {
  lexer::Lexed lexed = testing::lex_ok(
      "#[cfg_display(skip)] pub struct S { #[cfg_display(debug_fmt)] pub a: "
      "Option<u8>, b: u8 }");
  Output r = testing::expand(config::config_display, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(testing::copied(r.out), "S a b");
}

// A derive sees tokens, not resolved types, so whether a field is optional is decided by spelling
// alone. The full path `std::option::Option` therefore counts as a plain type, although Rust
// resolves it to the same type.
TEST(ConfigDisplay, OptionalIsTheFirstPathSegment) {
  struct Case {
    // Pasted unchanged as the type of the single field `x`.
    const char* type;
    // True when the output must unwrap the field and print `<None>` for an absent value.
    bool optional;
  };
  // For a qualified path, the segment that counts is the first one outside the self type. `<Q as
  // Option>::Item` has `Option` there and is optional; `<Option<u8> as Tr>::Item` has `Tr` there
  // and is not. References, parentheses, macro calls and a `+` bound make the type something other
  // than a plain path, so these rows are false.
  const Case cases[] = {
      {"Option<u32>", true},
      {"Option", true},
      {"Option::<u32>", true},
      {"::Option<u32>", true},
      {"Option<Box<dyn Fn() -> u8 + Send>>", true},
      {"<Q as Option>::Item", true},
      {"<Q>::Option", true},
      {"<Option<u8> as Tr>::Item", false},
      {"std::option::Option<u32>", false},
      {"::core::option::Option<u32>", false},
      {"MaybeU32", false},
      {"r#Option<u32>", false},
      {"&Option<u32>", false},
      {"(Option<u32>)", false},
      {"__open Option<u32> __close", false},
      {"Option!(u32)", false},
      {"Option<u32> + Send", false},
  };
  for (const Case& c : cases) {
    std::string source = std::string("struct S { x: ") + c.type + " }";
    lexer::Lexed lexed = testing::lex_ok(source);
    // Each row passes through `with_invisible_groups`, so the row written with `__open` and
    // `__close` can share the table with the ordinary ones. The slice points into a stream made
    // within this statement and must not be used after it.
    Output r =
        testing::expand(config::config_display,
                        testing::with_invisible_groups(lexed.stream).slice());
    ASSERT_EQ(r.error, "") << c.type;
    // Both branches differ in the whole `format!` argument, so a type judged wrongly fails on the
    // tokens and the streamed type names the row.
    EXPECT_TOKENS(
        r.out,
        display_impl(c.optional ? "::std::write!(f, \"{}\", "
                                  "self.x.as_ref().map(|f| format!(\"  x: "
                                  "{}\", f)).unwrap_or_else(|| \"  x: "
                                  "<None>\".into()))"
                                : "::std::write!(f, \"{}\", format!(\"  "
                                  "x: {}\", self.x))"))
        << c.type;
  }
}

TEST(ConfigDisplay, BoundedGenerics) {
  struct Case {
    const char* source;
    const char* head;
  };
  const Case cases[] = {
      {"struct Config<'a, T: Clone, const N: usize> where T: Send { a: &'a "
       "T }",
       "#[automatically_derived] impl< 'a, T: Clone + ::std::fmt::Display + "
       "::std::fmt::Debug, const "
       "N: usize> ::std::fmt::Display for Config<'a, T, N> where T: Send"},
      {"struct S<T> { a: T }",
       "#[automatically_derived] impl<T: ::std::fmt::Display + "
       "::std::fmt::Debug> ::std::fmt::Display "
       "for S<T>"},
      // No second `+` after a trailing one (which keeps its input spacing).
      {"struct S<T: Clone +> { a: T }",
       "#[automatically_derived] impl<T: Clone +::std::fmt::Display + "
       "::std::fmt::Debug> "
       "::std::fmt::Display for S<T>"},
      // A colon with no bounds after it stays apart from the added `::`.
      {"struct S<T:> { a: T }",
       "#[automatically_derived] impl<T: ::std::fmt::Display + "
       "::std::fmt::Debug> ::std::fmt::Display "
       "for S<T>"},
      {"struct S<T = u8, 'a> { a: &'a T }",
       "#[automatically_derived] impl< 'a, T: ::std::fmt::Display + "
       "::std::fmt::Debug> "
       "::std::fmt::Display for S<'a, T>"},
  };
  for (const Case& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Output r = testing::expand(config::config_display, lexed);
    ASSERT_EQ(r.error, "") << c.source;
    std::string rendered = testing::render(r.out);
    std::string head = testing::rendered_rust(c.head);
    EXPECT_EQ(rendered.substr(0, head.size()), head) << c.source;
    EXPECT_EQ(rendered.substr(head.size(), 5), " { fn") << c.source;
  }
}

TEST(ConfigDisplay, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  // The rows fix the order of the checks: parse, item kind, field options, field count, field
  // names. An enum with a bad option is refused for being an enum. Skipped fields are gone before
  // counting, so a tuple struct with both fields skipped has "no fields", while one with a field
  // left is refused for its unnamed field.
  const Case cases[] = {
      {"struct S { a: u8 } struct T;",
       "Unable to parse input: Error(\"unexpected token `struct` after the "
       "item\")"},
      {"enum E { A { #[cfg_display(bogus)] a: u8 } }",
       "ConfigDisplay derive macro only applies to structs"},
      {"union U { a: u8 }",
       "ConfigDisplay derive macro only applies to structs"},
      // The first malformed field stops the derive.
      {"struct S { a: u8, #[cfg_display(bogus)] b: u8, #[cfg_display] c: u8 }",
       "Failed to parse cfg_display field attribute: Error(\"Invalid "
       "cfg_display meta\")"},
      // Options are read before fields are counted or their names looked at.
      {"struct S(#[cfg_display = \"x\"] u8);",
       "Failed to parse cfg_display field attribute: Error(\"expected "
       "parentheses: #[cfg_display(...)]\")"},
      {"struct S;",
       "ConfigDisplay derive macro only applies to structs with fields"},
      {"struct S {}",
       "ConfigDisplay derive macro only applies to structs with fields"},
      {"struct S();",
       "ConfigDisplay derive macro only applies to structs with fields"},
      {"struct S { #[cfg_display(skip)] a: u8 }",
       "ConfigDisplay derive macro only applies to structs with fields"},
      {"struct S(#[cfg_display(skip)] u8, #[cfg_display(skip)] u8);",
       "ConfigDisplay derive macro only applies to structs with fields"},
      {"struct S(#[cfg_display(skip)] u8, u8);",
       "ConfigDisplay derive macro only supports structs with named fields"},
  };
  for (const Case& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Output r = testing::expand(config::config_display, lexed);
    EXPECT_EQ(r.error, c.message) << c.source;
    // A stop must not leave half an impl behind next to the message.
    EXPECT_TRUE(r.out.empty()) << c.source;
  }
}

// Reads the options of the field `x` written after `attrs`; an error is
// returned as the stop message.
struct Read {
  // In the order written, duplicates included; stays empty when reading stops.
  List<CfgDisplayAttr> options;
  // Empty when the attributes were read to the end.
  std::string error;
};

// Going through the real parser gives the attribute reader the kind of field the derive would hand
// it. `attrs` may be empty or hold several attributes and doc comments, as long as they are valid
// in front of a field.
Read read(const std::string& attrs) {
  std::string source = "struct S { " + attrs + " x: u8 }";
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  Read r;
  // A failed `EXPECT_TRUE` does not leave the function, and the fatal `ASSERT_` form cannot be
  // used where a value is returned, so this line keeps `item.value()` from being reached without
  // an item.
  if (!item.has_value()) return r;
  // Only `Failure` is caught; another exception type would leave `read` and fail the test.
  try {
    r.options = config::parse_cfg_display_attrs(
        testing::first_of(item.value().fields.list));
  } catch (const Failure& f) {
    r.error = f.message;
  }
  return r;
}

TEST(CfgDisplayAttrs, ReadsTheFirstAttribute) {
  using enum CfgDisplayAttr;
  struct Case {
    const char* attrs;
    List<CfgDisplayAttr> options;
  };
  const Case cases[] = {
      {"", {}},
      {"#[cfg_display()]", {}},
      {"/// docs\n#[serde(skip)] #[x::cfg_display(bogus)]", {}},
      {"#[cfg_display(debug_fmt, indent_nested,)]", {DebugFmt, IndentNested}},
      {"#[cfg_display(skip, skip)]", {Skip, Skip}},
      {"#[cfg_display[path]]", {Path}},
      {"#[cfg_display{path, debug_fmt, skip}]", {Path, DebugFmt, Skip}},
      {"#[cfg_display(debug_fmt)] #[cfg_display(bogus)]", {DebugFmt}},
      // A raw path names the same attribute.
      {"#[r#cfg_display(skip)] #[cfg_display(bogus)]", {Skip}},
      {"#[doc = \"x\"] #[cfg_display(indent_nested)] #[cfg_display]",
       {IndentNested}},
  };
  for (const Case& c : cases) {
    Read r = read(c.attrs);
    EXPECT_EQ(r.error, "") << c.attrs;
    EXPECT_EQ(r.options, c.options) << c.attrs;
  }
}

TEST(CfgDisplayAttrs, Errors) {
  struct Case {
    const char* attrs;
    const char* error;
  };
  // An option has to be one plain identifier in the exact spelling. A different case, a leading
  // `::`, a longer path or the raw prefix `r#` each turn a known name into an invalid one.
  const Case cases[] = {
      {"#[cfg_display(skip, bogus)]", "Invalid cfg_display meta"},
      {"#[cfg_display(Debug_Fmt)]", "Invalid cfg_display meta"},
      {"#[cfg_display(::debug_fmt)]", "Invalid cfg_display meta"},
      {"#[cfg_display(a::skip)]", "Invalid cfg_display meta"},
      {"#[cfg_display(r#skip)]", "Invalid cfg_display meta"},
      {"#[cfg_display(bogus)] #[cfg_display(debug_fmt)]",
       "Invalid cfg_display meta"},
      // The option is classified before the reader looks past it.
      {"#[cfg_display(bogus = 1)]", "Invalid cfg_display meta"},
      // The reader's own errors: attrs_test.cpp.
  };
  for (const Case& c : cases) {
    // `wrap_error` builds the outer message, so the table keeps just the inner text: "Invalid
    // cfg_display meta" becomes `Failed to parse cfg_display field attribute: Error("Invalid
    // cfg_display meta")`.
    EXPECT_EQ(read(c.attrs).error, wrap_error("Failed to parse cfg_display "
                                              "field attribute",
                                              c.error))
        << c.attrs;
  }
}

}  // namespace
}  // namespace quorvel
