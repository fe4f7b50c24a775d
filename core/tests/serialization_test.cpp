/*
 * Checks the exact tokens, spans and messages that serialization::deserialize_default_on_error
 * yields for small Rust declarations. Each test lexes its source, runs the generator through
 * testing::expand, and looks at the error before it trusts the output. The expected text goes
 * through the same lexer and renderer as the output, so line breaks in it do not matter, but a
 * blank after punctuation does. The generator's whole output is compared: one function per field,
 * in field order, then the struct again with a `deserialize_with` attribute on each field.
 */
#include "serialization.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "test_util.h"

namespace quorvel {
namespace {

using testing::Expansion;

// The expected deserializer of one field, as Rust text. The type is copied
// with its input spacing, so a type ending in `>` must end alone there.
std::string deserializer(const std::string& fn_name, const std::string& ty,
                         const std::string& struct_name,
                         const std::string& field) {
  // The blank before the comma matters because the renderer shows joint punctuation. For
  // `Vec<String>`, `> ,` renders as two separate tokens, while `>,` would make the `>` joint and
  // the comparison would fail. The second use of the type is followed by ` as`, so it needs no
  // such care.
  return "fn " + fn_name +
         "<'de, D>(deserializer: D) -> ::std::result::Result<" + ty +
         " , D::Error> where D: ::serde::Deserializer<'de>, { let value = <" +
         ty +
         " as ::serde::Deserialize<'de>>::deserialize(deserializer)"
         ".unwrap_or_else(|err| { ::log::error!(\"error deserializing field "
         "'{}': {err}\", ::std::stringify!(" +
         field + ")); <" + struct_name +
         " as ::std::default::Default>::default()." + field +
         " }); ::std::result::Result::Ok(value) }";
}

TEST(DeserializeDefaultOnError, TwoFieldsWithCfgAndDoc) {
  // The `\n` ends the doc comment. Without it the rest of the struct would be read as part of the
  // comment.
  lexer::Lexed lexed = testing::lex_ok(
      "#[derive(Debug, serde::Deserialize)] #[serde(default)] pub struct Foo "
      "{ pub a: u32, /// The b.\n #[cfg(feature = \"x\")] #[serde(rename = "
      "\"B\")] pub(crate) b: Vec<String> }");
  // `lexed` is a named local because its tokens must outlive the result.
  Expansion r =
      testing::expand(serialization::deserialize_default_on_error, lexed);
  // Stops here on a message, since the output is then empty and comparing it would only add noise.
  ASSERT_EQ(r.error, "");
  // Every field gets its `,`, the last one too.
  EXPECT_TOKENS(
      r.out,
      deserializer("__deserialize_Foo_a_default_on_error", "u32", "Foo", "a") +
          " #[cfg(feature = \"x\")] " +
          deserializer("__deserialize_Foo_b_default_on_error", "Vec<String>",
                       "Foo", "b") +
          " #[derive(Debug, serde::Deserialize)] #[serde(default)] pub struct "
          "Foo { #[serde(deserialize_with = "
          "\"__deserialize_Foo_a_default_on_error\")] pub a: u32, /// The b.\n"
          " #[cfg(feature = \"x\")] #[serde(rename = \"B\")] "
          "#[serde(deserialize_with = "
          "\"__deserialize_Foo_b_default_on_error\")]"
          " pub(crate) b: Vec<String> , }");
}

// A function carries its field's `cfg` attributes and the conditions of its
// `cfg_attr` attributes, nested ones too, and none of the other attributes
// they apply.
TEST(DeserializeDefaultOnError, CfgAttrConditions) {
  // `conditions` is what must stand before the generated function; an empty string means that the
  // function carries no attribute at all.
  struct Case {
    const char* attrs;
    const char* conditions;
  };
  // In the nested case, the `q` branch keeps only `cfg(x)`, the `r` branch holds nothing but a doc
  // and disappears whole, and `cfg(y)` stays, all still under `p`. In the last case the bare
  // `cfg`, which has no argument list, is dropped.
  const Case cases[] = {
      {"#[cfg_attr(p, cfg(x))]", "#[cfg_attr(p, cfg(x))]"},
      {"#[cfg_attr(all(p, q), serde(rename = \"b\"), cfg(x), doc = \"d\", "
       "cfg(y),)]",
       "#[cfg_attr(all(p, q), cfg(x), cfg(y))]"},
      {"#[cfg_attr(p, serde(default))] #[cfg(z)]", "#[cfg(z)]"},
      {"#[cfg_attr(p, cfg_attr(q, serde(skip), cfg(x)), cfg_attr(r, doc = "
       "\"d\"), cfg(y))]",
       "#[cfg_attr(p, cfg_attr(q, cfg(x)), cfg(y))]"},
      {"#[cfg_attr(p, cfg_attr(q, doc = \"d\"))]", ""},
      // A raw identifier is the same attribute: `#[r#cfg(...)]` is the
      // compiler's `cfg`.
      {"#[r#cfg(any())]", "#[r#cfg(any())]"},
      {"#[r#cfg(z)] #[r#cfg_attr(p, r#cfg(x), cfg)]",
       "#[r#cfg(z)] #[r#cfg_attr(p, r#cfg(x))]"},
  };
  for (const Case& c : cases) {
    std::string source = std::string("struct S { ") + c.attrs + " a: u8 }";
    lexer::Lexed lexed = testing::lex_ok(source);
    Expansion r =
        testing::expand(serialization::deserialize_default_on_error, lexed);
    ASSERT_EQ(r.error, "") << source;
    // Only the function's attributes are filtered: the field in the struct keeps `attrs` in full,
    // with `deserialize_with` added after them.
    EXPECT_TOKENS(
        r.out,
        std::string(c.conditions) + " " +
            deserializer("__deserialize_S_a_default_on_error", "u8", "S", "a") +
            " struct S { " + c.attrs +
            " #[serde(deserialize_with = "
            "\"__deserialize_S_a_default_on_error\")] a: u8, }")
        << source;
  }
}

TEST(DeserializeDefaultOnError, InputSpans) {
  lexer::Lexed lexed =
      testing::lex_ok("#[serde(default)] pub struct Foo { #[cfg(x)] a: u8 }");
  Expansion r =
      testing::expand(serialization::deserialize_default_on_error, lexed);
  ASSERT_EQ(r.error, "");
  // Tokens the generator makes itself have the call-site span and are left out, so the function's
  // name, the `struct` keyword and the added attribute do not appear here.
  EXPECT_EQ(testing::copied(r.out),
            // the function: cfg, type twice, field, struct, field
            "# [ cfg ( x u8 u8 a Foo a "
            // the struct: its attribute, visibility, name, the field's
            // attribute, name and type
            "# [ serde ( default pub Foo # [ cfg ( x a u8");
}

// Unit, empty tuple and empty braced structs all come out as `struct S {}`, without the where
// clause. An empty tuple struct is therefore accepted, although one with fields is refused.
TEST(DeserializeDefaultOnError, EmptyStructsAndWhereClauses) {
  struct Case {
    const char* source;
    const char* expected;
  };
  const Case cases[] = {
      {"struct S {}", "struct S {}"},
      {"#[derive(Default)] pub struct S;",
       "#[derive(Default)] pub struct S {}"},
      {"pub(crate) struct S();", "pub(crate) struct S {}"},
      {"struct S where u8: Copy {}", "struct S {}"},
      {"struct S() where u8: Copy;", "struct S {}"},
  };
  for (const Case& c : cases) {
    // A failed assertion inside this helper returns only from the helper, so the remaining cases
    // still run.
    testing::expect_expands(serialization::deserialize_default_on_error,
                            c.source, c.expected);
  }

  // The where clause is dropped from a struct with fields as well.
  lexer::Lexed lexed =
      testing::lex_ok("struct S where String: Clone { a: String }");
  Expansion r =
      testing::expand(serialization::deserialize_default_on_error, lexed);
  ASSERT_EQ(r.error, "");
  EXPECT_TOKENS(
      r.out,
      deserializer("__deserialize_S_a_default_on_error", "String", "S", "a") +
          " struct S { #[serde(deserialize_with = "
          "\"__deserialize_S_a_default_on_error\")] a: String, }");
}

TEST(DeserializeDefaultOnError, RawIdentifiersNameTheFunctionWithoutPrefix) {
  lexer::Lexed lexed =
      testing::lex_ok("struct r#Event { r#type: String, r#async: bool }");
  Expansion r =
      testing::expand(serialization::deserialize_default_on_error, lexed);
  ASSERT_EQ(r.error, "");
  // The function's name and the string in `deserialize_with` must agree, so both lose the `r#`:
  // `r#type` in `r#Event` gives `__deserialize_Event_type_default_on_error`.
  EXPECT_TOKENS(
      r.out,
      deserializer("__deserialize_Event_type_default_on_error", "String",
                   "r#Event", "r#type") +
          " " +
          deserializer("__deserialize_Event_async_default_on_error", "bool",
                       "r#Event", "r#async") +
          " struct r#Event { #[serde(deserialize_with = "
          "\"__deserialize_Event_type_default_on_error\")] r#type: String, "
          "#[serde(deserialize_with = "
          "\"__deserialize_Event_async_default_on_error\")] r#async: bool, }");
  // The field keeps the input's raw identifier, also inside `stringify!`.
  EXPECT_EQ(testing::copied(r.out),
            "String String r#type r#Event r#type bool bool r#async r#Event "
            "r#async r#Event r#type String r#async bool");
}

TEST(DeserializeDefaultOnError, Messages) {
  struct Case {
    const char* source;
    const char* message;
  };
  // Also expected for a struct that does not parse, such as `{ a: }`, and for two declarations in
  // one input.
  constexpr const char* kNotStruct =
      "macro can only be applied to struct definitions";
  constexpr const char* kGeneric =
      "macro does not support structs with generic parameters";
  constexpr const char* kUnnamed =
      "macro does not support structs with unnamed fields";
  const Case cases[] = {
      {"enum E { A }", kNotStruct},
      {"union U { a: u8 }", kNotStruct},
      {"fn f() {}", kNotStruct},
      {"struct S { a: }", kNotStruct},
      {"struct S {} struct T {}", kNotStruct},
      {"struct S<T> { a: T }", kGeneric},
      {"struct S<'a> { a: &'a str }", kGeneric},
      {"struct S<const N: usize> { a: [u8; N] }", kGeneric},
      // The generics check comes first.
      {"struct S<T>(T);", kGeneric},
      {"struct S(u32);", kUnnamed},
      {"#[derive(Default)] pub struct S(pub u32, String);", kUnnamed},
  };
  for (const Case& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Expansion r =
        testing::expand(serialization::deserialize_default_on_error, lexed);
    EXPECT_EQ(r.error, c.message) << c.source;
    // `expand` fills `out` only when the generator returns, so a message must come with no tokens.
    EXPECT_TRUE(r.out.empty()) << c.source;
  }
}

}  // namespace
}  // namespace quorvel
