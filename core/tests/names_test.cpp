/*
 * Checks that the names a derive inserts into its output do not collide with names the user's item
 * already uses. The first tests query `names::Names` and the free search functions directly: which
 * names are values in scope, which ones an inserted parameter would capture, and which fresh name
 * is picked. The later ones run whole generators over items with and without a clash and compare
 * the full expansion. In those tables input and expected text both go through `lex_fragments`, so
 * they are compared as token streams, and the expected text passes through `derived` first.
 */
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
  // The marks become groups after lexing, so `__open 'de __close` reaches the parser as one group
  // that holds the lifetime. A search that looked only at the outermost tokens would miss the
  // `'de` inside.
  return testing::with_invisible_groups(testing::lex_ok(source).stream);
}

// The expected expansions below leave out the `#[automatically_derived]` of
// every trait impl (the generators' own tests show it): `derived` puts it
// back before each `impl` that generics or a path follow, which the derives'
// inherent impls (`impl E {`) never have.
std::string derived(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A match counts only at the start of the text or after a blank, so the letters `impl` inside
    // a longer identifier are not taken. An expected text with several impls must therefore put a
    // blank before each later one.
    bool word_start = i == 0 || text[i - 1] == ' ';
    if (word_start && text.substr(i, 4) == "impl") {
      // `i + 4` is at most the text's length here, because the four letters were found. Blanks are
      // skipped, so `impl<T>` and `impl ::std::fmt::Display` both qualify, with `<` and `:` as the
      // next character. In `impl E {` it is `E` and nothing is added. When the text ends after
      // `impl` the result is npos, which must be ruled out before it is used as an index.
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
  // `words` is a view taken by value, so shrinking it leaves the caller's text alone. An empty
  // list makes no call, which is why an empty string in the tables means that nothing is checked.
  while (!words.empty()) {
    std::size_t end = words.find(' ');
    if (end == std::string_view::npos) end = words.size();
    if (end > 0) each(std::string(words.substr(0, end)));
    // The blank after a word is removed with it, but the last word has none, and removing `end +
    // 1` characters there would run past the end of the view. For `T U` the first round removes
    // two characters and the second removes one.
    words.remove_prefix(end == words.size() ? end : end + 1);
  }
}

// One item with the expected answers of the `Names` queries on it. `shadows` is about names that
// an inserted impl parameter would capture, `binds` about names that may be values in scope. In
// the first row `Context` stands in a bound, which is copied into the impl header, so both report
// it. `D` stands in a field type, which is not copied there, so only `binds` does.
struct NamesCase {
  // The rows name these members with designated initializers, which C++ accepts only in
  // declaration order, so a new member needs the same place here and in the rows.
  const char* source;
  // Blank-separated names that `binds` must report, and must not.
  const char* binds;
  const char* not_binds;
  // Names that `shadows` must report, and must not.
  const char* shadows;
  const char* not_shadows;
  // Generic parameter names (`declares`).
  const char* declared = "";
  // Lifetimes without the quote that `shadows_lifetime` must report, and
  // must not.
  const char* lifetimes = "";
  const char* not_lifetimes = "";
};

// Many names stand in a positive list of one query and a negative list of the other, and those
// show where the two differ. In the row with `m::Context`, `Context` is in `binds` but in
// `not_shadows`: as a later path segment it cannot be captured by an impl parameter. In
// `Iterator<Item = D>` the same holds for `Item`, while `D` is an ordinary type in scope and can
// be captured.
const NamesCase kNamesCases[] = {
    // A field type is not copied into impl headers.
    {.source = "struct S<T: From<Context>> where T: AsRef<Q> { t: Vec<D> }",
     .binds = "T From Context AsRef Q Vec D",
     .not_binds = "S t U",
     .shadows = "S T From Context AsRef Q",
     .not_shadows = "Vec D t U",
     .declared = "T"},
    // The enum's own name is a type; variant and field names are never in
    // scope; discriminants are.
    {.source = "enum Context { A = f, B(u8) = 2, C { x: [u8; N] } }",
     .binds = "f u8 N",
     .not_binds = "Context A B C x",
     .shadows = "Context",
     .not_shadows = "f u8 N A x"},
    // Inside invisible groups: parameters, field types, bounds.
    {.source = "struct L<__open 'de __close, Context: __open Into<K> __close> "
               "{ a: &__open 'de __close __open Vec<Context> __close }",
     .binds = "Context Into K Vec",
     .not_binds = "L a de",
     .shadows = "L Context Into K",
     .not_shadows = "Vec a",
     .declared = "Context",
     .lifetimes = "de"},
    // Higher-ranked binders, in bounds and in the where clause; the one in
    // a field type stays there.
    {.source = "struct H<T: for<'de> Deserialize<'de>> where for<'x> &'x T: "
               "Copy { t: T, h: for<'y> fn(&'y u8) }",
     .binds = "T Deserialize Copy u8",
     .not_binds = "H de x y",
     .shadows = "H T Deserialize Copy",
     .not_shadows = "u8",
     .declared = "T",
     .lifetimes = "de x",
     .not_lifetimes = "y"},
    // A const parameter is a value; a type parameter is not. Raw
    // identifiers count as their plain names.
    {.source = "enum G<const N: usize, r#Context> { V { N: u8, m: r#m } }",
     .binds = "N usize u8 m",
     .not_binds = "G Context V",
     .shadows = "G N usize Context",
     .not_shadows = "V u8 m",
     .declared = "N Context"},
    {.source = "union U { a: u8, b: u16 }",
     .binds = "u8 u16",
     .not_binds = "U a b",
     .shadows = "U",
     .not_shadows = "u8 a"},
    // A tuple or unit struct's name is its constructor's too.
    {.source = "struct f(u8);",
     .binds = "f u8",
     .not_binds = "",
     .shadows = "f",
     .not_shadows = "u8"},
    {.source = "struct g;",
     .binds = "g",
     .not_binds = "",
     .shadows = "g",
     .not_shadows = ""},
    // Attributes are not read.
    {.source = "#[derive(Context)] struct S<#[cfg(D)] T> { #[serde(E)] a: u8 "
               "}",
     .binds = "u8",
     .not_binds = "derive Context cfg D serde E a S T",
     .shadows = "S T",
     .not_shadows = "derive Context cfg D serde E a u8",
     .declared = "T"},
    // Nor are visibilities: their paths name modules, never in scope where
    // the generated code inserts a name.
    {.source = "pub(in crate::m) struct S { pub(in crate::k) a: u8 }",
     .binds = "u8",
     .not_binds = "S a m k crate",
     .shadows = "S",
     .not_shadows = "a m k crate"},
    // In bounds and the where clause, later path segments and associated
    // items are not resolved where a parameter could capture them; a name
    // is still a value that may be in scope.
    {.source = "struct P<T: m::Context + Iterator<Item = D>, U: Tr<E: Copy, F "
               "= u8, Q::R, { A == B }>> where T::Out: X<G>, for<'a> H: "
               "Fn(&'a J) -> K, x::y<'a>: Tr<V<Z = W>> { t: (T, U) }",
     .binds = "m Context Item D E F Q R A B Out G H J K y V Z W",
     .not_binds = "",
     .shadows = "T m Iterator D U Tr Copy u8 Q A B X G H Fn J K x V W",
     .not_shadows = "Context Item E F R Out y Z",
     .declared = "T U",
     .lifetimes = "a"},
};

TEST(Names, TellsWhereEachNameStands) {
  for (const NamesCase& c : kNamesCases) {
    TokenStream input = lex_fragments(c.source);
    Parsed<Item> item = parser::parse_item(input.slice());
    ASSERT_TRUE(item.has_value()) << item.error() << " in " << c.source;
    names::Names names(item.value());
    // One helper serves all six lists. Each `query` is a lambda of a different type, hence `auto`,
    // and `expected` is the answer that every word of the list must give. A wrong answer is
    // reported with the query, the word and the source, and the remaining words are still checked.
    auto check = [&](const char* words, bool expected, auto query,
                     const char* what) {
      for_words(words, [&](const std::string& w) {
        EXPECT_EQ(query(w), expected) << what << " " << w << " in " << c.source;
      });
    };
    check(
        c.binds, true, [&](Str w) { return names.binds(w); }, "binds");
    check(
        c.not_binds, false, [&](Str w) { return names.binds(w); }, "binds");
    check(
        c.shadows, true, [&](Str w) { return names.shadows(w); }, "shadows");
    check(
        c.not_shadows, false, [&](Str w) { return names.shadows(w); },
        "shadows");
    check(
        c.lifetimes, true, [&](Str w) { return names.shadows_lifetime(w); },
        "shadows_lifetime");
    check(
        c.not_lifetimes, false,
        [&](Str w) { return names.shadows_lifetime(w); }, "shadows_lifetime");
    // `declares` has no negative list of its own. It is asked for each word of `binds` and
    // `shadows` and must be true for exactly those that also stand in `declared`. For `enum
    // G<const N: usize, r#Context>` that means true for `N` and `Context`, false for `G`, `usize`,
    // `u8` and `m`. A word that stands in `declared` alone would not be tested, so it has to be in
    // one of the other two lists as well.
    for (const char* words : {c.binds, c.shadows}) {
      for_words(words, [&](const std::string& w) {
        bool declared = false;
        // `for_words` cannot stop early, so `|=` is needed to keep a match: for the word `T` and
        // the list `T U`, the second round must not reset the result.
        for_words(c.declared,
                  [&](const std::string& d) { declared |= d == w; });
        EXPECT_EQ(names.declares(w), declared) << w << " in " << c.source;
      });
    }
  }
}

TEST(Names, ConstParametersAreValuesOnlyWhereTheGenericsAreInScope) {
  // Neither parameter is used anywhere else in the item, so the answer for `f` comes from its
  // declaration alone.
  lexer::Lexed lexed =
      testing::lex_ok("enum E<const f: usize = 1, const g: usize = s> { A }");
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  ASSERT_TRUE(item.has_value());
  names::Names names(item.value());
  EXPECT_TRUE(names.binds("f"));
  // Code placed beside the item, such as a free function, does not see the item's parameters, so a
  // binding called `f` would clash with nothing there.
  EXPECT_FALSE(names.binds("f", /*generics=*/false));
  // A default names what is in scope around the item.
  EXPECT_TRUE(names.binds("s", /*generics=*/false));
}

TEST(Names, FindsResolvedNamesInTrees) {
  struct Case {
    const char* source;
    const char* name;
    bool resolved;
  };
  // A name counts only where Rust would look it up in the surrounding scope. In `m::D` that is
  // just `m`, and in `<D as Tr>::D` the first `D` decides while the last one does not count. In
  // `Iterator<D = u8>` the `D` before `=` names an associated type, but in `Iterator<Item = D>` it
  // is a type in scope. `{ D == 1 }` covers the neighbouring case: `==` is a comparison and must
  // not be taken for such an `=`.
  const Case cases[] = {
      {"Vec<D>", "D", true},
      {"m::D", "D", false},
      {"::D", "D", false},
      {"D::Error", "D", true},
      {"<D as Tr>::D", "D", true},
      {"Box<dyn Iterator<D = u8>>", "D", false},
      {"Box<dyn Iterator<Item = D>>", "D", true},
      {"(u8, Box<dyn Tr<D: Copy>>)", "D", false},
      {"[u8; { D == 1 } as usize]", "D", true},
      {"&'D u8", "D", false},
      {"__open D __close", "D", true},
      {"fn(u8) -> D", "D", true},
  };
  for (const Case& c : cases) {
    TokenStream trees = lex_fragments(c.source);
    EXPECT_EQ(names::resolves(trees.slice(), c.name), c.resolved) << c.source;
  }
  TokenStream lifetimes = lex_fragments("for<'de> fn(&'de u8, de)");
  EXPECT_TRUE(names::has_lifetime(lifetimes.slice(), "de"));
  EXPECT_FALSE(names::has_lifetime(lifetimes.slice(), "u8"));
}

TEST(Names, PicksTheFirstFreeName) {
  struct Case {
    const char* source;
    const char* base;
    bool lifetime;
    const char* expected;
  };
  // The base name is tried first, then the base with `__` in front, then that with 1, 2 and so on.
  // For `S<__Context, __Context1>(Context, __Context2)` the base is used by a field type, the next
  // two are parameters and `__Context2` is a field type again, so `__Context3` is the first free
  // one. The base is judged by scope, whereas a prefixed name is passed over even if it is just a
  // field name, which is how `__D` leads to `__D1`.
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
    // Neither the base nor the result carries the quote of a lifetime. In the last row `'de` and
    // `'__de` are taken, but the type `__de1` is an identifier and does not stop the lifetime
    // `'__de1`.
    std::string_view got = c.lifetime ? names.header_lifetime(c.base, out)
                                      : names.binding(c.base, out);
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
  // Rust rejects a method parameter that repeats a parameter of the impl, so `E` had to move. `D`
  // is only a field name here and can be used as it is.
  EXPECT_EQ(names.nested_param("D", out), "D");
  // Numbered fresh names skip the taken ones and are found once each.
  names::Fresh fresh(names, "__binding", out);
  // The index decides the name, not the order of the calls: 1 is asked for before 0. Index 0 is
  // the bare prefix. `__binding1` is a field of the item, so index 1 moves on to `__binding2` and
  // index 2 to `__binding3`.
  EXPECT_EQ(fresh[1], "__binding2");
  EXPECT_EQ(fresh[0], "__binding");
  EXPECT_EQ(fresh[2], "__binding3");
  // The empty result means that no parameter is named like the item `S`.
  EXPECT_EQ(names.own_param(out), "");

  // The parameter named like the item keeps its fresh name to itself.
  lexer::Lexed own = testing::lex_ok("struct Context<Context>(Context);");
  Parsed<Item> own_item = parser::parse_item(own.stream.slice());
  ASSERT_TRUE(own_item.has_value());
  names::Names own_names(own_item.value());
  // In an impl for `Context<...>` a parameter called `Context` would hide the type itself, so the
  // parameter is renamed. Asking again must give the same name, since the header, the bounds and
  // the where clause have to agree on it. From then on `__Context` is taken, and the inserted
  // parameter gets `__Context1`.
  EXPECT_EQ(own_names.own_param(out), "__Context");
  EXPECT_EQ(own_names.own_param(out), "__Context");
  EXPECT_EQ(own_names.header_param("Context", out), "__Context1");
}

using testing::Generator;

// One generator's whole output for an item. The rows come in pairs: an item
// whose own names clash with what the generator inserts, and the same item
// without the clash, which gets exactly the usual tokens.
struct Row {
  Generator generator;
  const char* source;
  // Blanks between punctuation marks can matter here, because the output keeps whether a copied
  // mark was joint to the one after it. In `B: From<A>>` the first `>` stood directly before
  // another one, so the row expects `From<__A>+ ::` without a blank before the `+`.
  const char* expected;
};

// In `Context = Context` the left side is the associated type of `Decoder` and the right side is
// the parameter of the impl around the method.
constexpr const char* kDecode =
    "fn decode<D: ::bincode::de::Decoder<Context = Context>>(_decoder: &mut "
    "D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";
constexpr const char* kBorrowDecode =
    "fn borrow_decode<D: ::bincode::de::BorrowDecoder<'de, Context = "
    "Context>>(_decoder: &mut D) -> ::std::result::Result<Self, "
    "::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";
// Only the right side of `Context = __Context` changes, since the name on the left belongs to the
// trait. The impl header that a row puts before this text has to declare the same `__Context`.
constexpr const char* kDecodeRenamed =
    "fn decode<D: ::bincode::de::Decoder<Context = __Context>>(_decoder: "
    "&mut D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) }";

// FakeDecode's two impls: the header of each, then its method.
std::string decode(const std::string& decode_head, const char* decode_fn,
                   const std::string& borrow_head,
                   const std::string& borrow_fn) {
  // The `Decode` impl comes first and gets no inserted lifetime, so a clash over `'de` changes
  // only the second half. In the rows for `H<T>` with `for<'de>` the first impl keeps `kDecode`,
  // while the second one uses `'__de`.
  return decode_head + " { " + decode_fn + " } " + borrow_head + " { " +
         borrow_fn + " }";
}

// `borrow_decode` with `context` and `de` for `Context` and `'de`.
std::string borrow_fn(const std::string& context, const std::string& de) {
  // `de` includes the quote, unlike the lifetimes in the tables above. Both arguments must match
  // the header string passed to `decode` next to this text, as nothing ties the two together.
  return "fn borrow_decode<D: ::bincode::de::BorrowDecoder<" + de +
         ", Context = " + context +
         ">>(_decoder: &mut D) -> ::std::result::Result<Self, "
         "::bincode::error::DecodeError> { "
         "::std::result::Result::Ok(Self::default()) }";
}

// Entry i is the expected output for `kDecodeSources[i]`, so both arrays must grow together and in
// the same order. Each inserted name is chosen on its own: a clash over `Context` leaves `'de`
// alone and the other way round. In the last entry the item's own parameter takes `__Context`,
// which pushes the inserted one to `__Context1`. The argument `_decoder` already starts with an
// underscore, so the prefix `__` gives `___decoder`.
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
    // Field types are never emitted: their `Context` and `for<'de>` stay
    // out of the impls' scope, as do a default's and a later path
    // segment's or associated type's.
    decode("impl<Context, T> ::bincode::Decode<Context> for F<T>", kDecode,
           "impl<'de, Context, T> ::bincode::BorrowDecode<'de, Context> for "
           "F<T>",
           kBorrowDecode),
    decode("impl<Context, T: m::Context + Tr<Context = u8>> "
           "::bincode::Decode<Context> for P<T>",
           kDecode,
           "impl<'de, Context, T: m::Context + Tr<Context = u8>> "
           "::bincode::BorrowDecode<'de, Context> for P<T>",
           kBorrowDecode),
    // A parameter named like the item, in the headers and the bounds.
    decode("impl<Context, const __N: usize> ::bincode::Decode<Context> for "
           "N<__N>",
           kDecode,
           "impl<'de, Context, const __N: usize> "
           "::bincode::BorrowDecode<'de, Context> for N<__N>",
           kBorrowDecode),
    decode("impl<__Context1, __Context: Into<__Context>> "
           "::bincode::Decode<__Context1> for Context<__Context> where "
           "__Context: Copy",
           "fn decode<D: ::bincode::de::Decoder<Context = __Context1>>"
           "(_decoder: &mut D) -> ::std::result::Result<Self, "
           "::bincode::error::DecodeError> { "
           "::std::result::Result::Ok(Self::default()) }",
           "impl<'de, __Context1, __Context: Into<__Context>> "
           "::bincode::BorrowDecode<'de, __Context1> for Context<__Context> "
           "where __Context: Copy",
           borrow_fn("__Context1", "'de")),
};

// Several clashes stand beside a near twin without one, such as `From<Context>` and `From<Ctx>`,
// or `for<'de>` and `for<'a>`. The twin shows that the usual names are kept as long as they are
// free.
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
    "struct F<T = Context> { c: Context, h: for<'de> fn(&'de u8), t: T }",
    "struct P<T: m::Context + Tr<Context = u8>> { t: T }",
    "struct N<const N: usize>([u8; N]);",
    "struct Context<Context: Into<Context>> where Context: Copy { c: Context "
    "}",
};

TEST(InsertedNames, FakeDecode) {
  // The sizes are part of the array types, so an entry added to one array alone stops the build.
  // Two swapped entries pass this check and show up only as mismatches in the loop.
  static_assert(std::size(kDecodeRows) == std::size(kDecodeSources));
  for (std::size_t i = 0; i < std::size(kDecodeRows); ++i) {
    TokenStream input = lex_fragments(kDecodeSources[i]);
    testing::Expansion r = testing::expand(encode::fake_decode, input.slice());
    ASSERT_EQ(r.error, "") << kDecodeSources[i];
    // Both sides are rendered from token streams, so the line breaks between the string literals
    // play no part. `derived` works on text and therefore has to run before lexing. Both impls of
    // an entry start with `impl<`, so each of them gets the attribute.
    EXPECT_EQ(testing::render(r.out),
              testing::render(lex_fragments(derived(kDecodeRows[i]))))
        << kDecodeSources[i];
  }
}

// In Rust a plain name in a pattern, and so in an argument, a closure parameter or a match arm,
// cannot introduce a variable while a constant or a unit or tuple struct of that name is in scope.
// `enum E { A = f }` names a constant `f`, so the argument of `fmt` becomes `__f`. A name that is
// only a type does no harm, which is why `enum f` and `struct f { a: u8 }` keep `f`, while `struct
// _encoder(u8);` turns the argument into `___encoder`.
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
    // Each function renames `D` for its own field only; a later path
    // segment is not captured.
    {serialization::deserialize_default_on_error,
     "struct S { #[cfg(x)] a: D, b: m::D }",
     "#[cfg(x)] fn __deserialize_S_a_default_on_error<'de, __D>(deserializer: "
     "__D) -> ::std::result::Result<D, __D::Error> where __D: "
     "::serde::Deserializer<'de>, { let value = <D as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(a)); <S as ::std::default::Default>::default().a }); "
     "::std::result::Result::Ok(value) } fn "
     "__deserialize_S_b_default_on_error<'de, D>(deserializer: D) -> "
     "::std::result::Result<m::D, D::Error> where D: "
     "::serde::Deserializer<'de>, { let value = <m::D as "
     "::serde::Deserialize<'de>>::deserialize(deserializer).unwrap_or_else(|"
     "err| { ::log::error!(\"error deserializing field '{}': {err}\", "
     "::std::stringify!(b)); <S as ::std::default::Default>::default().b }); "
     "::std::result::Result::Ok(value) } struct S { #[cfg(x)] "
     "#[serde(deserialize_with = \"__deserialize_S_a_default_on_error\")] a: "
     "D, #[serde(deserialize_with = "
     "\"__deserialize_S_b_default_on_error\")] b: m::D, }"},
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
    // The item's own name is a type, unless it is a tuple or unit struct's.
    {enums::enum_display, "enum f { A }",
     "impl f { #[doc = \"Returns the variant's name as written.\"] pub fn "
     "to_str(&self) -> &'static str { match self { Self::A => "
     "\"A\", } } } impl ::std::fmt::Display for f { fn fmt(&self, f: &mut "
     "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { ::std::write!(f, "
     "\"{}\", self.to_str()) } }"},
    {enums::enum_from_str, "enum s { A }",
     "impl ::std::str::FromStr for s { type Err = ::std::string::String; fn "
     "from_str(s: &str) -> ::std::result::Result<Self, Self::Err> { match "
     "s.to_ascii_lowercase().as_str() { \"a\" => "
     "::std::result::Result::Ok(Self::A), _ => "
     "::std::result::Result::Err(::std::format!(\"invalid s string: '{}'\", "
     "s)) } } }"},
    {config::config_display, "struct f { a: u8 }",
     "impl ::std::fmt::Display for f { fn fmt(&self, f: &mut "
     "::std::fmt::Formatter<'_>) -> ::std::fmt::Result { "
     "::std::writeln!(f)?; ::std::write!(f, \"{}\", format!(\"  a: {}\", "
     "self.a)) } }"},
    {partialclone::partial_clone, "enum t0 { A(u8), t1(u8) }",
     "impl ::quorvel_common::frontend::PartialClone for t0 { fn "
     "partial_clone(&self) -> Self { match self { Self::A(t0,) => "
     "Self::A(::std::clone::Clone::clone(t0),), Self::t1(t0,) => "
     "Self::t1(::std::clone::Clone::clone(t0),), } } }"},
    {encode::fake_encode, "struct _encoder { a: u8 }",
     "impl ::bincode::Encode for _encoder { fn encode<E: "
     "::bincode::enc::Encoder>(&self, _encoder: &mut E) -> "
     "::std::result::Result<(), ::bincode::error::EncodeError> { "
     "::std::result::Result::Ok(()) } }"},
    {encode::fake_encode, "struct _encoder(u8);",
     "impl ::bincode::Encode for _encoder { fn encode<E: "
     "::bincode::enc::Encoder>(&self, ___encoder: &mut E) -> "
     "::std::result::Result<(), ::bincode::error::EncodeError> { "
     "::std::result::Result::Ok(()) } }"},
    // A type parameter is not a value; a const parameter is.
    {partialclone::partial_clone,
     "enum G<T, const N: usize> { V { T: u8, N: u8 } }",
     "impl<T: ::quorvel_common::frontend::PartialClone, const N: usize> "
     "::quorvel_common::frontend::PartialClone for G<T, N> { fn "
     "partial_clone(&self) -> Self { match self { Self::V { T, N: __binding, "
     "} => Self::V { T: ::std::clone::Clone::clone(T), N: "
     "::std::clone::Clone::clone(__binding), }, } } }"},
    // A parameter named like the item: the headers, bounds and where
    // clause name it under a fresh name.
    {encode::fake_encode, "enum A<A> { Peek, A(A) }",
     "impl<__A> ::bincode::Encode for A<__A> { fn encode<E: "
     "::bincode::enc::Encoder>(&self, _encoder: &mut E) -> "
     "::std::result::Result<(), ::bincode::error::EncodeError> { "
     "::std::result::Result::Ok(()) } }"},
    {partialclone::partial_clone,
     "enum A<A: Clone, B: From<A>> where A: m::A { Peek, A(A, B) }",
     "impl<__A: Clone + ::quorvel_common::frontend::PartialClone, B: "
     "From<__A>+ ::quorvel_common::frontend::PartialClone> "
     "::quorvel_common::frontend::PartialClone for A<__A, B> where __A: "
     "m::A { fn partial_clone(&self) -> Self { match self { Self::Peek => "
     "Self::Peek, Self::A(t0, t1,) => "
     "Self::A(::std::clone::Clone::clone(t0), "
     "::std::clone::Clone::clone(t1),), } } }"},
    {partialclone::partial_clone, "struct N<const N: usize>([u8; N]);",
     "impl<const __N: usize> ::quorvel_common::frontend::PartialClone for "
     "N<__N> { fn partial_clone(&self) -> Self { "
     "Self(::std::clone::Clone::clone(&self.0),) } }"},
    {config::config_display, "struct f<f, T: Into<f>> { a: T }",
     "impl<__f: ::std::fmt::Display + ::std::fmt::Debug, T: Into<__f>+ "
     "::std::fmt::Display + ::std::fmt::Debug> ::std::fmt::Display for "
     "f<__f, T> { fn fmt(&self, __f1: &mut ::std::fmt::Formatter<'_>) -> "
     "::std::fmt::Result { ::std::writeln!(__f1)?; ::std::write!(__f1, "
     "\"{}\", format!(\"  a: {}\", self.a)) } }"},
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

// Some rows change more than a name. With a variant `Err`, `Self::Err` could mean the variant as
// well as the associated type, so the return type is spelled `<Self as ::std::str::FromStr>::Err`.
// When a field type names `err`, the closure argument becomes `__err`; the message text still
// contains `{err}`, so the macro call has to pass `err = __err`.
TEST(InsertedNames, EveryGenerator) {
  // The longest `partial_clone` row shows the numbering per arm. The field `__binding` takes the
  // bare name, so in `V` the fields `a` and `b` get `__binding1` and `__binding2`, while `c`
  // clashes with nothing and keeps its name. In `W` the count starts again and `a` gets
  // `__binding1`. Tuple fields are normally bound as `t0`, `t1` and so on: in `X(t0, u8)` the item
  // uses `t0`, so position 0 gets `__binding1` and position 1 stays `t1`.
  for (const Row& row : kRows) {
    TokenStream input = lex_fragments(row.source);
    // `deserialize_default_on_error` returns no impl but a function for each field of these rows,
    // followed by the struct itself. A free function has no `Self`, so a `Self` in the field type
    // is replaced by the struct's name there and stays as written in the struct.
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
  // The list holds the tokens with an input span, in output order: the return type, the type
  // before `as`, the field name in `stringify!`, `Tree` and `kids` of the default value, and then
  // the struct. Both `Vec<Tree>` are listed although the input says `Self` there, so the
  // replacement carries a span from the input. The generated function's name and the keyword
  // `struct` are absent, being new tokens.
  EXPECT_EQ(testing::copied(r.out),
            "Vec < Tree > Vec < Tree > kids Tree kids Tree kids Vec < Self >");
}

}  // namespace
}  // namespace quorvel
