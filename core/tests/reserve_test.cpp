// Each generator reserves its output's token array up front from an estimate
// of its size (TokenStream::reserve). The estimate must be an upper bound,
// or a large output grows by copies after all: these tests hold it against
// the largest outputs per variant, per field and per input token.

#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "enums.h"
#include "partialclone.h"
#include "serialization.h"
#include "test_util.h"

namespace quorvel {
namespace {

// A source made of `head`, then `count` copies of `part` with `@` replaced
// by the copy's number, then `tail`.
std::string repeated(const char* head, const char* part, std::size_t count,
                     const char* tail) {
  std::string out = head;
  for (std::size_t i = 0; i < count; ++i) {
    for (const char* c = part; *c != '\0'; ++c) {
      if (*c == '@') {
        out += std::to_string(i);
      } else {
        out += *c;
      }
    }
  }
  return out + tail;
}

struct Shape {
  const char* name;
  testing::Generator generator;
  const char* head;
  const char* part;
  const char* tail;
};

// The costliest variant or field each generator takes, inside the costliest
// frame: generics, where clauses and attributes that are copied.
const Shape kShapes[] = {
    {"EnumDisplay", enums::enum_display, "enum E {", "A@(), B@{},", "}"},
    {"EnumFromStr", enums::enum_from_str, "enum E {", "A@(), B@{},", "}"},
    {"EnumAll", enums::enum_all, "enum E {", "A@,", "}"},
    {"CustomValueEnum", enums::custom_value_enum, "enum E {",
     "A@(), B@{}, #[value_enum()] C@,", "}"},
    {"MatchEachVariantMacro", enums::match_each_variant_macro,
     "enum E<T: Clone> where T: Copy {", "A@(T),", "}"},
    {"ConfigDisplay", config::config_display,
     "struct S<'a, T: ::std::fmt::Debug + Clone, const N: usize> where T: "
     "Copy {",
     "#[cfg_display(debug_fmt, indent_nested, path)] a@: "
     "::std::option::Option<&'a T>, "
     "#[cfg_display(indent_nested, path)] b@: T,",
     "}"},
    {"ConfigDisplay/packed", config::config_display,
     "#[repr(packed)] struct S {",
     "#[cfg_display(debug_fmt, indent_nested, path)] a@: Option<u8>, b@: u8,",
     "}"},
    {"PartialClone/packed", partialclone::partial_clone,
     "#[repr(packed)] struct S(", "#[partial_clone(partial)] u8, u8,", ");"},
    {"PartialClone/struct", partialclone::partial_clone,
     "struct S<'a, T: Clone, const N: usize> where T: Copy {",
     "#[partial_clone(partial)] a@: &'a T, #[partial_clone(default)] b@: T,",
     "}"},
    {"PartialClone/tuple", partialclone::partial_clone, "struct S<T>(",
     "#[partial_clone(partial)] T, T,", ");"},
    {"PartialClone/enum", partialclone::partial_clone,
     "enum E<T: Clone> where T: Copy {",
     "A@, B@(#[partial_clone(partial)] T, T), C@{ #[partial_clone(partial)] "
     "x: T, y: T },",
     "}"},
    {"deserialize_default_on_error",
     serialization::deserialize_default_on_error,
     "#[derive(Deserialize)] pub struct S {",
     "#[cfg(feature = \"x\")] #[serde(rename = \"y\")] pub a@: "
     "::std::collections::HashMap<String, Vec<u8>>,",
     "}"},
};

TEST(Reserve, EstimatesBoundTheOutput) {
  for (const Shape& shape : kShapes) {
    for (std::size_t count : {1, 2, 5, 40}) {
      std::string source = repeated(shape.head, shape.part, count, shape.tail);
      lexer::Lexed lexed = testing::lex_ok(source);
      testing::Expansion r = testing::expand(shape.generator, lexed);
      ASSERT_EQ(r.error, "") << shape.name << ": " << source;
      EXPECT_LE(r.out.tokens().size(), r.out.reserved())
          << shape.name << " with " << count << ": " << source;
    }
  }
}

}  // namespace
}  // namespace quorvel
