#include "names.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "config.h"
#include "encode.h"
#include "enums.h"
#include "parser.h"
#include "partialclone.h"
#include "serialization.h"
#include "test_util.h"

namespace quorvel {
namespace {

// `source` lexed, with `__open` and `__close` made the bounds of invisible
// groups, as `macro_rules!` fragments arrive.
TokenStream lex_fragments(std::string_view source) {
  return testing::with_invisible_groups(testing::lex_ok(source).stream);
}

// The expected expansions below leave out the `#[automatically_derived]` of
// every trait impl (the generators' own tests show it): `derived` puts it
// back before each `impl` that generics or a path follow, which the derives'
// inherent impls (`impl E {`) never have.
std::string derived(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    bool word_start = i == 0 || text[i - 1] == ' ';
    if (word_start && text.substr(i, 4) == "impl") {
      std::size_t next = text.find_first_not_of(' ', i + 4);
      if (next != std::string_view::npos &&
          (text[next] == '<' || text[next] == ':')) {
        out += "#[automatically_derived] ";
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Calls `each` with every blank-separated word of `words`.
template <typename Each>
void for_words(std::string_view words, Each each) {
  while (!words.empty()) {
    std::size_t end = words.find(' ');
    if (end == std::string_view::npos) end = words.size();
    if (end > 0) each(std::string(words.substr(0, end)));
    words.remove_prefix(end == words.size() ? end : end + 1);
  }
}

struct NamesCase {
  const char* source;
  // Blank-separated names that `mentions` must report, and must not.
  const char* mentioned;
  const char* not_mentioned;
  // Generic parameter names (`declares`), and lifetimes without the quote.
  const char* declared = "";
  const char* lifetimes = "";
};

const NamesCase kNamesCases[] = {
    {.source = "struct S<T: From<Context>> where T: AsRef<Q> { t: Vec<D> }",
     .mentioned = "S T From Context AsRef Q Vec D",
     .not_mentioned = "t U",
     .declared = "T"},
    // The item's own name, variant names and discriminants.
    {.source = "enum Context { A = f, B(u8) = 2, C { x: [u8; N] } }",
     .mentioned = "Context A f B u8 C N",
     .not_mentioned = "x"},
    // Inside invisible groups: parameters, field types, bounds.
    {.source = "struct L<__open 'de __close, Context: __open Into<K> __close> "
               "{ a: &__open 'de __close __open Vec<Context> __close }",
     .mentioned = "L Context Into K Vec",
     .not_mentioned = "a de",
     .declared = "Context",
     .lifetimes = "de"},
    // Higher-ranked binders, in bounds and in the where clause.
    {.source = "struct H<T: for<'de> Deserialize<'de>> where for<'x> &'x T: "
               "Copy { t: T }",
     .mentioned = "H T Deserialize Copy",
     .not_mentioned = "de x",
     .declared = "T",
     .lifetimes = "de x"},
    // A field named like a parameter is mentioned; the field name alone is
    // not. Raw identifiers count as their plain names.
    {.source = "enum G<const N: usize, r#Context> { V { N: u8, m: r#m } }",
     .mentioned = "G N usize Context V u8 m",
     .not_mentioned = "",
     .declared = "N Context"},
    {.source = "union U { a: u8, b: u16 }",
     .mentioned = "U u8 u16",
     .not_mentioned = "a b"},
    // Attributes are not read.
    {.source = "#[derive(Context)] struct S<#[cfg(D)] T> { #[serde(E)] a: u8 "
               "}",
     .mentioned = "S T u8",
     .not_mentioned = "derive Context cfg D serde E a",
     .declared = "T"},
    // Nor are visibilities: their paths name modules, never in scope where
    // the generated code inserts a name.
    {.source = "pub(in crate::m) struct S { pub(in crate::k) a: u8 }",
     .mentioned = "S u8",
     .not_mentioned = "a m k crate"},
};

TEST(Names, CollectsEveryNameOfTheItem) {
  for (const NamesCase& c : kNamesCases) {
    TokenStream input = lex_fragments(c.source);
    Parsed<Item> item = parser::parse_item(input.slice());
    ASSERT_TRUE(item.has_value()) << item.error() << " in " << c.source;
    names::Names names(item.value());
    for_words(c.mentioned, [&](const std::string& w) {
      EXPECT_TRUE(names.mentions(w)) << w << " in " << c.source;
    });
    for_words(c.not_mentioned, [&](const std::string& w) {
      EXPECT_FALSE(names.mentions(w)) << w << " in " << c.source;
    });
    for_words(c.mentioned, [&](const std::string& w) {
      bool declared = false;
      for_words(c.declared, [&](const std::string& d) { declared |= d == w; });
      EXPECT_EQ(names.declares(w), declared) << w << " in " << c.source;
    });
    for_words(c.lifetimes, [&](const std::string& w) {
      EXPECT_TRUE(names.mentions_lifetime(w)) << w << " in " << c.source;
      EXPECT_FALSE(names.mentions(w)) << w << " in " << c.source;
    });
  }
}

TEST(Names, PicksTheFirstFreeName) {
  struct Case {
    const char* source;
    const char* base;
    bool lifetime;
    const char* expected;
  };
  const Case cases[] = {
      {"struct S { a: u8 }", "Context", false, "Context"},
      {"struct S { a: Context }", "Context", false, "__Context"},
      // A field name does not make `D` taken, but does make `__D` taken.
      {"struct S { D: u8 }", "D", false, "D"},
      {"struct S { __D: D }", "D", false, "__D1"},
      {"struct S<__Context, __Context1>(Context, __Context2);", "Context",
       false, "__Context3"},
      // Lifetimes and identifiers do not meet.
      {"struct S<'a>(&'a de);", "de", true, "de"},
      {"struct S<'de, '__de>(&'de __de1);", "de", true, "__de1"},
  };
  for (const Case& c : cases) {
    TokenStream input = lex_fragments(c.source);
    Parsed<Item> item = parser::parse_item(input.slice());
    ASSERT_TRUE(item.has_value()) << item.error() << " in " << c.source;
    names::Names names(item.value());
    TokenStream out;
    std::string_view got =
        c.lifetime ? names.lifetime(c.base, out) : names.ident(c.base, out);
    EXPECT_EQ(got, c.expected) << c.source;
  }

  lexer::Lexed lexed = testing::lex_ok(
      "struct S<E, const N: usize> { D: [E; N], __binding1: u8 }");
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  ASSERT_TRUE(item.has_value());
  names::Names names(item.value());
  TokenStream out;
  // A method's own parameter clashes only with the item's parameters.
  EXPECT_EQ(names.nested_param("E", out), "__E");
  EXPECT_EQ(names.nested_param("D", out), "D");
  // Numbered fresh names skip the taken ones and are found once each.
  names::Fresh fresh(names, "__binding", out);
  EXPECT_EQ(fresh[1], "__binding2");
  EXPECT_EQ(fresh[0], "__binding");
  EXPECT_EQ(fresh[2], "__binding3");
}

using testing::Generator;

// One generator's whole output for an item. The rows come in pairs: an item
// whose own names clash with what the generator inserts, and the same item
// without the clash, which gets exactly the usual tokens.
struct Row {
  Generator generator;
  const char* source;
  const char* expected;
};

constexpr const char* kDecode =
    "fn decode<D: ::bincode::de::Decoder<Context = Context>>(_decoder: &mut "
    "D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";
constexpr const char* kBorrowDecode =
    "fn borrow_decode<D: ::bincode::de::BorrowDecoder<'de, Context = "
    "Context>>(_decoder: &mut D) -> ::std::result::Result<Self, "
    "::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";
constexpr const char* kDecodeRenamed =
    "fn decode<D: ::bincode::de::Decoder<Context = __Context>>(_decoder: "
    "&mut D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";

// FakeDecode's two impls: the header of each, then its method.
std::string decode(const std::string& decode_head, const char* decode_fn,
                   const std::string& borrow_head,
                   const std::string& borrow_fn) {
  return decode_head + " { " + decode_fn + " } " + borrow_head + " { " +
         borrow_fn + " }";
}

// `borrow_decode` with `context` and `de` for `Context` and `'de`.
std::string borrow_fn(const std::string& context, const std::string& de) {
  return "fn borrow_decode<D: ::bincode::de::BorrowDecoder<" + de +
         ", Context = " + context +
         ">>(_decoder: &mut D) -> ::std::result::Result<Self, "
         "::bincode::error::DecodeError> { "
         "::std::result::Result::Ok(Self::default()) }";
}

const std::string kDecodeRows[] = {
    // The item's own name.
    decode("impl<__Context> ::bincode::Decode<__Context> for Context",
           kDecodeRenamed,
           "impl<'de, __Context> ::bincode::BorrowDecode<'de, __Context> for "
           "Context",
           borrow_fn("__Context", "'de")),
    decode("impl<Context> ::bincode::Decode<Context> for Mode", kDecode,
           "impl<'de, Context> ::bincode::BorrowDecode<'de, Context> for Mode",
           kBorrowDecode),
    // A type its bound names.
    decode(
        "impl<__Context, T: From<Context>> ::bincode::Decode<__Context> for "
        "S<T>",
        kDecodeRenamed,
        "impl<'de, __Context, T: From<Context>> ::bincode::BorrowDecode<'de, "
        "__Context> for S<T>",
        borrow_fn("__Context", "'de")),
    decode("impl<Context, T: From<Ctx>> ::bincode::Decode<Context> for S<T>",
           kDecode,
           "impl<'de, Context, T: From<Ctx>> ::bincode::BorrowDecode<'de, "
           "Context> for S<T>",
           kBorrowDecode),
    // Both inserted names, the item's own ones in invisible groups.
    decode("impl<__open 'de __close, __Context, Context> "
           "::bincode::Decode<__Context> for L<__open 'de __close, "
           "Context>",
           kDecodeRenamed,
           "impl<'__de, __open 'de __close, __Context, Context> "
           "::bincode::BorrowDecode<'__de, __Context> for L<__open 'de "
           "__close, Context>",
           borrow_fn("__Context", "'__de")),
    decode("impl<__open 'a __close, Context, T> "
           "::bincode::Decode<Context> for L<__open 'a __close, T>",
           kDecode,
           "impl<'de, __open 'a __close, Context, T> "
           "::bincode::BorrowDecode<'de, Context> for L<__open 'a __close, "
           "T>",
           kBorrowDecode),
    // A higher-ranked `'de`, in a bound and in the where clause.
    decode("impl<Context, T: for<'de> serde::Deserialize<'de>> "
           "::bincode::Decode<Context> for H<T>",
           kDecode,
           "impl<'__de, Context, T: for<'de> serde::Deserialize<'de>> "
           "::bincode::BorrowDecode<'__de, Context> for H<T>",
           borrow_fn("Context", "'__de")),
    decode(
        "impl<Context, T> ::bincode::Decode<Context> for H<T> where T: "
        "for<'de> serde::Deserialize<'de>",
        kDecode,
        "impl<'__de, Context, T> ::bincode::BorrowDecode<'__de, Context> for "
        "H<T> where T: for<'de> serde::Deserialize<'de>",
        borrow_fn("Context", "'__de")),
    decode("impl<Context, T: for<'a> serde::Deserialize<'a>> "
           "::bincode::Decode<Context> for H<T>",
           kDecode,
           "impl<'de, Context, T: for<'a> serde::Deserialize<'a>> "
           "::bincode::BorrowDecode<'de, Context> for H<T>",
           kBorrowDecode),
    // A constant the argument's pattern would match.
    decode(
        "impl<Context> ::bincode::Decode<Context> for S",
        "fn decode<D: ::bincode::de::Decoder<Context = Context>>(___decoder: "
        "&mut D) -> ::std::result::Result<Self, "
        "::bincode::error::DecodeError> { "
        "::std::result::Result::Ok(Self::default()) }",
        "impl<'de, Context> ::bincode::BorrowDecode<'de, Context> for S",
        "fn borrow_decode<D: ::bincode::de::BorrowDecoder<'de, Context = "
        "Context>>(___decoder: &mut D) -> ::std::result::Result<Self, "
        "::bincode::error::DecodeError> { "
        "::std::result::Result::Ok(Self::default()) }"),
};

const char* const kDecodeSources[] = {
    "enum Context { #[default] A, B }",
    "enum Mode { #[default] A, B }",
    "struct S<T: From<Context>> { t: T }",
    "struct S<T: From<Ctx>> { t: T }",
    "struct L<__open 'de __close, Context> { a: &__open 'de "
    "__close Context }",
    "struct L<__open 'a __close, T> { a: &__open 'a __close "
    "T }",
    "struct H<T: for<'de> serde::Deserialize<'de>> { t: T }",
    "struct H<T> where T: for<'de> serde::Deserialize<'de> { t: T }",
    "struct H<T: for<'a> serde::Deserialize<'a>> { t: T }",
    "struct S { a: [u8; _decoder] }",
};

TEST(InsertedNames, FakeDecode) {
  static_assert(std::size(kDecodeRows) == std::size(kDecodeSources));
  for (std::size_t i = 0; i < std::size(kDecodeRows); ++i) {
    TokenStream input = lex_fragments(kDecodeSources[i]);
    testing::Expansion r = testing::expand(encode::fake_decode, input.slice());
    ASSERT_EQ(r.error, "") << kDecodeSources[i];
    EXPECT_EQ(testing::render(r.out),
              testing::render(lex_fragments(derived(kDecodeRows[i]))))
        << kDecodeSources[i];
  }
}

const Row kRows[] = {
    // `Self::Err` beside a variant `Err`.
    {enums::enum_from_str, "enum Outcome { Ok, Err }",
     "impl ::std::str::FromStr for Outcome { type Err = ::std::string::String; "
     "fn from_str(s: &str) -> ::std::result::Result<Self, <Self as "
     "::std::str::FromStr>::Err> { match s.to_ascii_lowercase().as_str() { "
     "\"ok\" => ::std::result::Result::Ok(Self::Ok), \"err\" => "
     "::std::result::Result::Ok(Self::Err), _ => "
     "::std::result::Result::Err(::std::format!(\"invalid Outcome string: "
     "'{}'\", s)) } } }"},
    {enums::enum_from_str, "enum Outcome { Ok, Fail }",
     "impl ::std::str::FromStr for Outcome { type Err = ::std::string::String; "
     "fn from_str(s: &str) -> ::std::result::Result<Self, Self::Err> { match "
     "s.to_ascii_lowercase().as_str() { \"ok\" => "
     "::std::result::Result::Ok(Self::Ok), \"fail\" => "
     "::std::result::Result::Ok(Self::Fail), _ => "
     "::std::result::Result::Err(::std::format!(\"invalid Outcome string: "
     "'{}'\", s)) } } }"},
    // A constant `s` in a discriminant.
    {enums::enum_from_str, "enum E { A = s }",
     "impl ::std::str::FromStr for E { type Err = ::std::string::String; fn "
     "from_str(__s: &str) -> ::std::result::Result<Self, Self::Err> { match "
     "__s.to_ascii_lowercase().as_str() { \"a\" => "
     "::std::result::Result::Ok(Self::A), _ => "
     "::std::result::Result::Err(::std::format!(\"invalid E string: '{}'\", "
     "__s)) } } }"},
    // A constant `f` in a discriminant; without one, the usual `f`.
    {enums::enum_display, "enum E { A = f }",
     "impl E { #[doc = \"Returns the variant's name as written.\"] pub fn "
     "to_str(&self) -> &'static str { match self { Self::A => "
     "\"A\", } } } impl ::std::fmt::Display for E { fn fmt(&self, __f: &mut "
     "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
     "::std::write!(__f, \"{}\", self.to_str()) } }"},
    {enums::enum_display, "enum E { A = g }",
     "impl E { #[doc = \"Returns the variant's name as written.\"] pub fn "
     "to_str(&self) -> &'static str { match self { Self::A => "
     "\"A\", } } } impl ::std::fmt::Display for E { fn fmt(&self, f: &mut "
     "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { ::std::write!(f, "
     "\"{}\", self.to_str()) } }"},
    // A const parameter `f`: the argument and the closure's parameter.
    {config::config_display,
     "struct T<const f: usize> { #[cfg_display(debug_fmt)] a: [u8; f], b: "
     "Option<u8> }",
     "impl<const f: usize> ::std::fmt::Display for T<f> { fn fmt(&self, __f: "
     "&mut ::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
     "::std::writeln!(__f)?; ::std::writeln!(__f, \"{}\", format!(\"  a: "
     "{:?}\", self.a))?; ::std::write!(__f, \"{}\", self.b.as_ref().map(|__f| "
     "format!(\"  b: {}\", __f)).unwrap_or_else(|| \"  b: <None>\".into())) } "
     "}"},
    {config::config_display,
     "struct T<const g: usize> { #[cfg_display(debug_fmt)] a: [u8; g], b: "
     "Option<u8> }",
     "impl<const g: usize> ::std::fmt::Display for T<g> { fn fmt(&self, f: "
     "&mut ::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
     "::std::writeln!(f)?; ::std::writeln!(f, \"{}\", format!(\"  a: {:?}\", "
     "self.a))?; ::std::write!(f, \"{}\", self.b.as_ref().map(|f| format!(\"  "
     "b: {}\", f)).unwrap_or_else(|| \"  b: <None>\".into())) } }"},
    // A field named like a const parameter, in invisible groups too.
    {partialclone::partial_clone, "enum G<const N: usize> { Named { N: u8 } }",
     "impl<const N: usize> ::quorvel_common::frontend::PartialClone for G<N> { "
     "fn partial_clone(&self) -> Self { match self { Self::Named { N: "
     "__binding, } => Self::Named { N: ::std::clone::Clone::clone(__binding), "
     "}, } } }"},
    {partialclone::partial_clone,
     "enum G<const N: usize> { Named { N: __open u8 __close } "
     "}",
     "impl<const N: usize> "
     "::quorvel_common::frontend::PartialClone for G<N> { fn "
     "partial_clone(&self) -> Self { match self { Self::Named { N: __binding, "
     "} => Self::Named { N: ::std::clone::Clone::clone(__binding), }, } } }"},
    {partialclone::partial_clone, "enum G<const M: usize> { Named { N: u8 } }",
     "impl<const M: usize> ::quorvel_common::frontend::PartialClone for G<M> { "
     "fn partial_clone(&self) -> Self { match self { Self::Named { N, } => "
     "Self::Named { N: ::std::clone::Clone::clone(N), }, } } }"},
    // Fresh bindings differ within an arm, start again in the next one and
    // skip names the item uses; `t0` named by the item is one too.
    {partialclone::partial_clone,
     "enum G<const a: usize, const b: usize> { V { a: u8, b: u8, c: u8, "
     "__binding: u8 }, W { a: [u8; a] }, X(t0, u8), Y(u8, "
     "#[partial_clone(default)] u8, t2) }",
     "impl<const a: usize, const b: usize> "
     "::quorvel_common::frontend::PartialClone for G<a, b> { fn "
     "partial_clone(&self) -> Self { match self { Self::V { a: __binding1, b: "
     "__binding2, c, __binding, } => Self::V { a: "
     "::std::clone::Clone::clone(__binding1), b: "
     "::std::clone::Clone::clone(__binding2), c: "
     "::std::clone::Clone::clone(c), __binding: "
     "::std::clone::Clone::clone(__binding), }, Self::W { a: __binding1, } => "
     "Self::W { a: ::std::clone::Clone::clone(__binding1), }, "
     "Self::X(__binding1, t1,) => "
     "Self::X(::std::clone::Clone::clone(__binding1), "
     "::std::clone::Clone::clone(t1),), Self::Y(__binding1, _, __binding2,) "
     "=> Self::Y(::std::clone::Clone::clone(__binding1), "
     "::std::default::Default::default(), "
     "::std::clone::Clone::clone(__binding2),), } } }"},
    // A struct with `D` in its name or in a field type.
    {serialization::deserialize_default_on_error,
     "#[derive(Deserialize, Default)] struct D { a: u32 }",
     "fn __deserialize_D_a_default_on_error<'de, __D>(deserializer: __D) -> "
     "::std::result::Result<u32, __D::Error> where __D: "
     "::serde::Deserializer<'de>, { let value = <u32 as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(a)); <D as ::std::default::Default>::default().a }); "
     "::std::result::Result::Ok(value) } #[derive(Deserialize, Default)] "
     "struct D { #[serde(deserialize_with = "
     "\"__deserialize_D_a_default_on_error\")] a: u32, }"},
    {serialization::deserialize_default_on_error,
     "struct S { d: __open D __close }",
     "fn __deserialize_S_d_default_on_error<'de, __D>(deserializer: __D) -> "
     "::std::result::Result<__open D __close, __D::Error> where __D: "
     "::serde::Deserializer<'de>, { let value = <__open D __close as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(d)); <S as ::std::default::Default>::default().d }); "
     "::std::result::Result::Ok(value) } struct S { #[serde(deserialize_with = "
     "\"__deserialize_S_d_default_on_error\")] d: __open D __close, }"},
    {serialization::deserialize_default_on_error, "struct S { d: E }",
     "fn __deserialize_S_d_default_on_error<'de, D>(deserializer: D) -> "
     "::std::result::Result<E, D::Error> where D: ::serde::Deserializer<'de>, "
     "{ let value = <E as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(d)); <S as ::std::default::Default>::default().d }); "
     "::std::result::Result::Ok(value) } struct S { #[serde(deserialize_with = "
     "\"__deserialize_S_d_default_on_error\")] d: E, }"},
    // Every other name the function inserts; the message keeps its `{err}`.
    {serialization::deserialize_default_on_error,
     "struct U { a: (value, err, deserializer, for<'de> fn(&'de u8)) }",
     "fn __deserialize_U_a_default_on_error<'__de, D>(__deserializer: D) -> "
     "::std::result::Result<(value, err, deserializer, for<'de> fn(&'de u8)), "
     "D::Error> where D: ::serde::Deserializer<'__de>, { let __value = "
     "<(value, err, deserializer, for<'de> fn(&'de u8)) as "
     "::serde::Deserialize<'__de>>::deserialize(__deserializer)."
     "unwrap_or_else(|__err| { ::log::error!(\"error deserializing field "
     "'{}': {err}\", ::std::stringify!(a), err = __err); <U as "
     "::std::default::Default>::default().a }); "
     "::std::result::Result::Ok(__value) } struct U { #[serde(deserialize_with "
     "= \"__deserialize_U_a_default_on_error\")] a: (value, err, "
     "deserializer, for<'de> fn(&'de u8)), }"},
    // `Self` in the function is the struct's name; the struct keeps `Self`.
    {serialization::deserialize_default_on_error,
     "struct Tree { kids: Vec<__open Option<Self> __close> }",
     "fn __deserialize_Tree_kids_default_on_error<'de, D>(deserializer: D) -> "
     "::std::result::Result<Vec<__open Option<Tree> __close> , D::Error> "
     "where D: ::serde::Deserializer<'de>, { let value = <Vec<__open "
     "Option<Tree> __close> as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(kids)); <Tree as "
     "::std::default::Default>::default().kids }); "
     "::std::result::Result::Ok(value) } struct Tree { "
     "#[serde(deserialize_with = "
     "\"__deserialize_Tree_kids_default_on_error\")] "
     "kids: Vec<__open Option<Self> __close> , }"},
    // FakeEncode's `E` repeats only a parameter of the item's own.
    {encode::fake_encode, "struct E<T>(T);",
     "impl<T> ::bincode::Encode for E<T> { fn encode<E: "
     "::bincode::enc::Encoder>(&self, _encoder: &mut E) -> "
     "::std::result::Result<(), ::bincode::error::EncodeError> { "
     "::std::result::Result::Ok(()) } }"},
    {encode::fake_encode, "struct S<E>([u8; _encoder], E);",
     "impl<E> ::bincode::Encode for S<E> { fn encode<__E: "
     "::bincode::enc::Encoder>(&self, ___encoder: &mut __E) -> "
     "::std::result::Result<(), ::bincode::error::EncodeError> { "
     "::std::result::Result::Ok(()) } }"},
};

TEST(InsertedNames, EveryGenerator) {
  for (const Row& row : kRows) {
    TokenStream input = lex_fragments(row.source);
    testing::Expansion r = testing::expand(row.generator, input.slice());
    ASSERT_EQ(r.error, "") << row.source;
    EXPECT_EQ(testing::render(r.out),
              testing::render(lex_fragments(derived(row.expected))))
        << row.source;
  }
}

// What replaces `Self` is a copy of the struct's name, with its span.
TEST(InsertedNames, SelfBecomesACopyOfTheStructsName) {
  lexer::Lexed lexed = testing::lex_ok("struct Tree { kids: Vec<Self> }");
  testing::Expansion r = testing::expand(
      serialization::deserialize_default_on_error, lexed.stream.slice());
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(testing::copied(r.out),
            "Vec < Tree > Vec < Tree > kids Tree kids Tree kids Vec < Self >");
}

}  // namespace
}  // namespace quorvel
