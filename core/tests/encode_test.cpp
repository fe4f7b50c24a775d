/*
 * Checks the Rust code generated by the fake `Encode` and `Decode` derives, and their parse
 * errors. Each source is lexed and given to a generator, which yields output tokens or an error
 * message. For most items the expected text is a head from the table plus a shared body constant;
 * where the item's names clash with added ones, the whole output is spelled out, because the
 * bodies change too. The other tests look at input spans, the joining of closing angles and items
 * that don't parse.
 */
#include "encode.h"

#include <gtest/gtest.h>

#include <string>

#include "failure.h"
#include "test_util.h"

namespace quorvel {
namespace {

using testing::Expansion;
using testing::Generator;

// The body doesn't depend on the fields, so one text serves unit structs, generic structs and
// unions. It fits only items without a type parameter `E`, since the method would otherwise name
// its own parameter `__E`.
constexpr const char* kEncodeBody =
    "{ fn encode<E: ::bincode::enc::Encoder>(&self, _encoder: &mut E) -> "
    "::std::result::Result<(), ::bincode::error::EncodeError> { "
    "::std::result::Result::Ok(()) } }";
// In `Context = Context` the left name is the decoder's associated type and the right one the
// impl's parameter. Only the right one changes when the item declares a `Context` itself.
constexpr const char* kDecodeBody =
    "{ fn decode<D: ::bincode::de::Decoder<Context = Context>>(_decoder: &mut "
    "D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) } }";
// `'de` is declared by the impl header before this body, so both must use the same name.
constexpr const char* kBorrowDecodeBody =
    "{ fn borrow_decode<D: ::bincode::de::BorrowDecoder<'de, Context = "
    "Context>>(_decoder: &mut D) -> ::std::result::Result<Self, "
    "::bincode::error::DecodeError> { "
    "::std::result::Result::Ok(Self::default()) } }";

// The impl headers of both derives for one item, up to each body.
struct Case {
  const char* source;
  // Each head stops before the impl's opening brace. Decoding has two heads because that derive
  // generates two impls.
  const char* encode_head;
  const char* decode_head;
  const char* borrow_decode_head;
};

// The impl generics keep a fixed order: `'de`, the item's lifetimes, `Context`, then the item's
// types and consts. For `R<'a>` that gives `<'de, 'a, Context>`. Bounds stay in the impl's list
// but not after the item's name, so `W<T: Copy>` is implemented for `W<T>`.
const Case kCases[] = {
    {"struct Foo;", "#[automatically_derived] impl ::bincode::Encode for Foo",
     "#[automatically_derived] impl<Context> ::bincode::Decode<Context> for "
     "Foo",
     "#[automatically_derived] impl<'de, Context> ::bincode::BorrowDecode<'de, "
     "Context> for Foo"},
    {"struct W<T: Copy> where T: Default { x: T }",
     "#[automatically_derived] impl<T: Copy> ::bincode::Encode for W<T> where "
     "T: Default",
     "#[automatically_derived] impl<Context, T: Copy> "
     "::bincode::Decode<Context> for W<T> where T: "
     "Default",
     "#[automatically_derived] impl<'de, Context, T: Copy> "
     "::bincode::BorrowDecode<'de, Context> for "
     "W<T> where T: Default"},
    // Lifetimes come first in impl generics: between `'de` and `Context`.
    {"struct R<'a> { s: &'a str }",
     "#[automatically_derived] impl<'a> ::bincode::Encode for R<'a>",
     "#[automatically_derived] impl<'a, Context> ::bincode::Decode<Context> "
     "for R<'a>",
     "#[automatically_derived] impl<'de, 'a, Context> "
     "::bincode::BorrowDecode<'de, Context> for R<'a>"},
    // A default is left out of every list.
    {"struct D<T = u8>(T);",
     "#[automatically_derived] impl<T> ::bincode::Encode for D<T>",
     "#[automatically_derived] impl<Context, T> ::bincode::Decode<Context> for "
     "D<T>",
     "#[automatically_derived] impl<'de, Context, T> "
     "::bincode::BorrowDecode<'de, Context> for D<T>"},
    {"pub union U<T: Copy, const N: usize> { a: [T; N], b: u8 }",
     "#[automatically_derived] impl<T: Copy, const N: usize> ::bincode::Encode "
     "for U<T, N>",
     "#[automatically_derived] impl<Context, T: Copy, const N: usize> "
     "::bincode::Decode<Context> for "
     "U<T, N>",
     "#[automatically_derived] impl<'de, Context, T: Copy, const N: usize> "
     "::bincode::BorrowDecode<'de, "
     "Context> for U<T, N>"},
    // An empty where clause is not emitted.
    {"struct S<T> where { t: T }",
     "#[automatically_derived] impl<T> ::bincode::Encode for S<T>",
     "#[automatically_derived] impl<Context, T> ::bincode::Decode<Context> for "
     "S<T>",
     "#[automatically_derived] impl<'de, Context, T> "
     "::bincode::BorrowDecode<'de, Context> for S<T>"},
};

TEST(FakeEncode, Heads) {
  for (const Case& c : kCases) {
    testing::expect_expands(encode::fake_encode, c.source,
                            std::string(c.encode_head) + " " + kEncodeBody);
  }
}

TEST(FakeDecode, Heads) {
  for (const Case& c : kCases) {
    // Both impls are expected in one output, `Decode` first, each followed by its own body.
    testing::expect_expands(encode::fake_decode, c.source,
                            std::string(c.decode_head) + " " + kDecodeBody +
                                " " + c.borrow_decode_head + " " +
                                kBorrowDecodeBody);
  }
}

// The compiler rejects a parameter declared twice, so a parameter the derive
// adds takes another name when the item declares one of the same name.
TEST(FakeCodecs, AddedParametersAvoidTheItemsOwnNames) {
  struct Collision {
    const char* source;
    const char* encode;
    const char* decode;
  };
  // A taken name gets a `__` prefix, then a number if that is taken too. In the second row
  // `Context`, `__Context` and `__Context1` are in use, so the search ends at `__Context2`. In the
  // first row `E` is the enum's name and not a parameter, so the method keeps its `E`.
  const Collision cases[] = {
      {"enum E<'de, Context> { A(&'de Context) }",
       "#[automatically_derived] impl<'de, Context> ::bincode::Encode for "
       "E<'de, Context> { fn "
       "encode<E: ::bincode::enc::Encoder>(&self, _encoder: &mut E) -> "
       "::std::result::Result<(), ::bincode::error::EncodeError> { "
       "::std::result::Result::Ok(()) } }",
       "#[automatically_derived] impl<'de, __Context, Context> "
       "::bincode::Decode<__Context> for E<'de, "
       "Context> { fn decode<D: ::bincode::de::Decoder<Context = "
       "__Context>>(_decoder: &mut D) -> ::std::result::Result<Self, "
       "::bincode::error::DecodeError> { "
       "::std::result::Result::Ok(Self::default()) } } "
       "#[automatically_derived] impl<'__de, 'de, __Context, Context> "
       "::bincode::BorrowDecode<'__de, "
       "__Context> for E<'de, Context> { fn borrow_decode<D: "
       "::bincode::de::BorrowDecoder<'__de, Context = __Context>>(_decoder: "
       "&mut D) -> ::std::result::Result<Self, ::bincode::error::DecodeError> "
       "{ ::std::result::Result::Ok(Self::default()) } }"},
      // `E` and `D` of the methods; a raw `r#Context` is `Context` too, and
      // the next free name is searched for.
      {"struct S<E, D, r#Context, __Context, const __Context1: u8>(E, D);",
       "#[automatically_derived] impl<E, D, r#Context, __Context, const "
       "__Context1: u8> "
       "::bincode::Encode for S<E, D, r#Context, __Context, __Context1> { fn "
       "encode<__E: ::bincode::enc::Encoder>(&self, _encoder: &mut __E) -> "
       "::std::result::Result<(), ::bincode::error::EncodeError> { "
       "::std::result::Result::Ok(()) } }",
       "#[automatically_derived] impl<__Context2, E, D, r#Context, __Context, "
       "const __Context1: u8> "
       "::bincode::Decode<__Context2> for S<E, D, r#Context, __Context, "
       "__Context1> { fn decode<__D: ::bincode::de::Decoder<Context = "
       "__Context2>>(_decoder: &mut __D) -> ::std::result::Result<Self, "
       "::bincode::error::DecodeError> { "
       "::std::result::Result::Ok(Self::default()) } } "
       "#[automatically_derived] impl<'de, __Context2, E, D, r#Context, "
       "__Context, const __Context1: "
       "u8> ::bincode::BorrowDecode<'de, __Context2> for S<E, D, r#Context, "
       "__Context, __Context1> { fn borrow_decode<__D: "
       "::bincode::de::BorrowDecoder<'de, Context = __Context2>>(_decoder: "
       "&mut __D) -> ::std::result::Result<Self, "
       "::bincode::error::DecodeError> { "
       "::std::result::Result::Ok(Self::default()) } }"},
  };
  for (const Collision& c : cases) {
    lexer::Lexed lexed = testing::lex_ok(c.source);
    Expansion encoded = testing::expand(encode::fake_encode, lexed);
    ASSERT_EQ(encoded.error, "") << c.source;
    EXPECT_TOKENS(encoded.out, c.encode) << c.source;
    Expansion decoded = testing::expand(encode::fake_decode, lexed);
    ASSERT_EQ(decoded.error, "") << c.source;
    EXPECT_TOKENS(decoded.out, c.decode) << c.source;
  }
}

TEST(FakeDecode, OnlyTheItemsOwnTokensKeepInputSpans) {
  lexer::Lexed lexed =
      testing::lex_ok("struct W<'a, T: Copy> where T: Default { x: &'a T }");
  Expansion r = testing::expand(encode::fake_decode, lexed);
  ASSERT_EQ(r.error, "");
  // Per impl: the own parameters, then the name, type generics and where
  // clause. The inserted `Context` and `'de` are new tokens.
  const std::string own = "' a T : Copy W ' a T where T : Default";
  // The list comes twice, once for each impl. A lifetime is two tokens, hence the space in `' a`.
  // The field `x` is absent because the bodies don't read it.
  EXPECT_EQ(testing::copied(r.out), own + " " + own);
}

TEST(FakeDecode, ContextBindingEndsInJoinedAngles) {
  lexer::Lexed lexed = testing::lex_ok("struct Foo;");
  Expansion r = testing::expand(encode::fake_decode, lexed);
  ASSERT_EQ(r.error, "");
  int pairs = 0;
  const auto& tokens = r.out.tokens();
  for (std::size_t i = 0; i + 2 < tokens.size(); ++i) {
    // `Context` with two closing angles after it occurs only in the decoder bounds; in
    // `impl<Context>` and `Decode<Context>` a single angle follows.
    if (tokens[i].is_ident("Context") && tokens[i + 1].is_punct('>') &&
        tokens[i + 2].is_punct('>')) {
      // Joint means that more punctuation follows directly, so the first `>` of `>>` is joint and
      // the second, which ends the pair, is not.
      EXPECT_TRUE(tokens[i + 1].joint());
      EXPECT_FALSE(tokens[i + 2].joint());
      ++pairs;
    }
  }
  // One bound is in `decode`, the other in `borrow_decode`. The count also stops the test from
  // passing when the loop matches nothing.
  EXPECT_EQ(pairs, 2);
}

TEST(FakeCodecs, ParseFailure) {
  // Three ways to fail: the wrong kind of item, a second item after the first, and a struct
  // without a name.
  const char* sources[] = {"fn f() {}", "struct S; struct T;", "struct {}"};
  for (Generator g : {encode::fake_encode, encode::fake_decode}) {
    for (const char* source : sources) {
      lexer::Lexed lexed = testing::lex_ok(source);
      Expansion r = testing::expand(g, lexed);
      EXPECT_TRUE(r.out.empty()) << source;
      // The parser's own text differs by source, so only the shared start is compared here.
      EXPECT_TRUE(r.error.starts_with("Unable to parse input: Error(\""))
          << source << ": " << r.error;
    }
  }
  // One message is compared in full, to pin the quotes and closing parenthesis that the check of
  // the start can't see.
  lexer::Lexed lexed = testing::lex_ok("fn f() {}");
  EXPECT_EQ(testing::expand(encode::fake_encode, lexed).error,
            "Unable to parse input: Error(\"expected `struct`, `enum` or "
            "`union`, found `fn`\")");
}

}  // namespace
}  // namespace quorvel
