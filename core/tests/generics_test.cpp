/*
 * Parses small Rust items and checks how their generics are written back as an impl header, as
 * type arguments and as a where clause. The tests go through `split`, which copies the parsed
 * generics, changes the copy and writes the three parts into separate streams. Expected texts are
 * compared in rendered form, and one test also checks which tokens kept their input spans.
 */
#include "generics.h"

#include <gtest/gtest.h>

#include "parser.h"
#include "test_util.h"

namespace quorvel {
namespace {

struct Split {
  std::string impl_generics, type_generics, where_clause, copied;
};

// Splits the generics of `source` after appending `bounds` to every type
// parameter and inserting `'de` and `Context` when `insert` is set.
Split split(const char* source, std::initializer_list<Fragment> bounds = {},
            bool insert = false) {
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  generics::GenericsCopy copy(item.value().generics);
  // An inserted parameter goes to the front of its own kind: `R<'a, T: Copy>` becomes `<'de, 'a,
  // Context, T: Copy>`, because lifetimes are written before the other parameters.
  if (insert) {
    copy.insert_front(ParamKind::Type, "Context");
    copy.insert_front(ParamKind::Lifetime, "de");
  }
  for (Fragment b : bounds) copy.append_bound(b);
  TokenStream i, t, w;
  Builder bi(i), bt(t), bw(w);
  copy.write_impl_generics(bi);
  copy.write_type_generics(bt, item.value().generics);
  copy.write_where_clause(bw, item.value().generics);
  return {testing::render(i), testing::render(t), testing::render(w),
          testing::copied(i)};
}

TEST(SplitGenerics, NoParametersGiveNothing) {
  // The appended bound `::A` has no parameter to attach to, so not even an empty `<>` or a lone
  // `where` may come out.
  for (const char* source : {"struct S;", "struct S<>;", "struct S where;"}) {
    Split s = split(source, {"::A"}, false);
    EXPECT_EQ(s.impl_generics, "") << source;
    EXPECT_EQ(s.type_generics, "") << source;
    EXPECT_EQ(s.where_clause, "") << source;
  }
}

TEST(SplitGenerics, LifetimesFirstDefaultsDropped) {
  // `'b` is declared after `T` and `N` but has to come out next to `'a`, while `T`, `N` and `U`
  // keep their relative order. The defaults `u8` and `3` are dropped because Rust rejects defaults
  // in an impl header.
  Split s = split(
      "struct S<T: Clone = u8, 'a: 'b, const N: usize = 3, 'b, U> where T: "
      "Send, { x: T }");
  EXPECT_EQ(s.impl_generics,
            testing::rendered_rust("< 'a : 'b , 'b , T : Clone , const N : "
                                   "usize , U >"));
  EXPECT_EQ(s.type_generics, testing::rendered_rust("< 'a , 'b , T , N , U >"));
  EXPECT_EQ(s.where_clause, testing::rendered_rust("where T : Send ,"));
  // Parameters keep their input spans; separators are new.
  EXPECT_EQ(s.copied, "' a : ' b ' b T : Clone const N : usize U");
}

TEST(BoundedGenerics, AppendsBoundsWithPlusRules) {
  struct Case {
    const char* source;
    const char* impl_generics;
  };
  const Case cases[] = {
      {"struct S<T>(T);", "< T : ::A + ::B >"},
      {"struct S<T: Clone>(T);", "< T : Clone + ::A + ::B >"},
      // The input's `+` stays joint to the `>` it stood before.
      {"struct S<T: Clone +>(T);", "< T : Clone +::A + ::B >"},
      {"struct S<T:>(T);", "< T : ::A + ::B >"},
      {"struct S<'a, T: 'a, const N: usize>(&'a T);",
       "< 'a , T : 'a + ::A + ::B , const N : usize >"},
      {"struct S<T = u8, U: ?Sized>(T, U);",
       "< T : ::A + ::B , U : ?Sized + ::A + ::B >"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split(c.source, {"::A", "::B"}).impl_generics,
              testing::rendered_rust(c.impl_generics))
        << c.source;
  }
}

TEST(InsertedParameters, GoBeforeTheItemsOwn) {
  EXPECT_EQ(split("struct S;", {}, true).impl_generics,
            testing::rendered_rust("< 'de , Context >"));
  EXPECT_EQ(split("struct R<'a, T: Copy>(&'a T);", {}, true).impl_generics,
            testing::rendered_rust("< 'de , 'a , Context , T : Copy >"));
  // Nothing is deduplicated at this level: an inserted name equal to a declared one appears twice,
  // so a caller has to pick free names first.
  EXPECT_EQ(
      split("struct R<'de, Context>(&'de Context);", {}, true).impl_generics,
      testing::rendered_rust("< 'de , 'de , Context , Context >"));
}

}  // namespace
}  // namespace quorvel
