/*
 * Runs Rust declarations, given as text, through the lexer and the parser and checks what comes
 * back. A source becomes a `Lexed`, the slice of its stream goes to the parser, and the result
 * holds either an item or an error message. Two tables settle what is accepted and the exact
 * wording of what is refused; further tests take an item apart and compare its pieces as rendered
 * tokens. The last tests cover input that plain text can't express, and nesting deep enough to
 * exhaust a small stack.
 */
#include "parser.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "test_util.h"

namespace quorvel {
namespace {

using testing::lex_ok;
using testing::render;

struct ValidCase {
  const char* source;
};

// Declarations the compiler accepts; every one must parse.
constexpr ValidCase kValid[] = {
    {"struct S;"},
    {"struct S {}"},
    {"struct S();"},
    {"pub struct S { pub a: u8, pub(crate) b: u16, pub(super) c: u32, "
     "pub(self) d: u64, pub(in crate::m) e: i8, }"},
    {"pub(in ::a::b) struct S(pub u8, pub(crate) u16);"},
    {"struct S(pub (u8, u16));"},
    {"#[derive(Debug)] #[repr(C)] /// doc\n pub struct S { #[serde(rename = "
     "\"x\")] a: u8 }"},
    {"struct S<'a, 'b: 'a, T: ?Sized + 'a, U = u8, const N: usize = 3>(&'a T, "
     "[U; N], &'b ());"},
    {"struct S<T> where T: Clone + for<'a> Fn(&'a u8) -> u8, [T; 2]: Sized, "
     "<T as Iterator>::Item: Copy, { a: T }"},
    {"struct S<T>(T) where T: Copy;"},
    {"struct S<#[cfg(x)] T, #[cfg(y)] 'a>(&'a T);"},
    {"struct S<T: Iterator<Item = u8> + Send, F: FnMut(u8) -> bool>(T, F);"},
    {"struct S<const N: usize = { 1 + 2 }, const M: i32 = -1>;"},
    {"struct S<T: Tr<N = 3, Assoc<'a> = u8, X: Copy>>(T);"},
    {"struct S { a: fn(u8, x: u16) -> u32, b: unsafe extern \"C\" fn(i32, "
     "...), "
     "c: for<'a> fn(&'a u8), d: Box<dyn Fn() + Send + 'static>, "
     "e: &'static mut [u8], f: *const u8, g: *mut (), h: !, "
     "i: <Vec<u8> as IntoIterator>::Item, j: ::std::vec::Vec<Vec<Vec<u8>>>, "
     "k: (u8,), l: (), m: Option<impl Sized>, n: [[u8; 2]; 3], o: Self, "
     "p: crate::T, q: super::T, r: self::T, s: m!(u8), t: Box<dyn for<'a> "
     "Tr<'a>>, u: Vec<(u8, u16)>, v: _, w: Box<(dyn Tr + 'static)> }"},
    {"enum E {}"},
    {"enum E { A, B(), C {}, D(u8, u16), E { x: u8 }, }"},
    {"enum E { A = 1, B = 1 << 3, C = f::<u8, u16>(), D = { 3 }, E = -1, "
     "F = (1, 2).0, G = X as isize, H = if a { 1 } else { 2 }, "
     "I = <T as Tr>::C, J = m!(a, b), K = S { a: 1 }.a, L = [1, 2][0], "
     "M = |a, b| a, N = Self::X, O = 1 + -2 * !3, P = a.b::<u8, u16>(), "
     "Q = match x { _ => 1 }, R = 1..2, S = ..=3, T = 1 < 2 }"},
    {"enum E<T: Clone> where T: Send { A(T), B { t: T } }"},
    {"#[repr(u8)] pub(crate) enum E { #[default] A = 0, #[serde(skip)] B }"},
    {"union U { a: u8, b: std::mem::ManuallyDrop<String> }"},
    {"union U<T: Copy> where T: Send { a: T }"},
    {"struct r#Type { r#type: u8 }"},
    {"struct S { union: u8, auto: u8, default: u8, async: u8, dyn: u8 }"},
    {"struct S<T>(core::marker::PhantomData<T>) where;"},
    {"struct S<>;"},
    {"struct S<T,>(T,);"},
    {"struct S { a: [u8; N * 2 + 1], b: [u8; { N }], c: [u8; size_of::<T>()] "
     "}"},
    {"struct S(Box<dyn Tr<Out = (u8, u16)> + Send>);"},
    {"struct S { f: Box<dyn Fn(&mut u8) -> Result<(), String>> }"},
    {"struct S<T: ~const Tr + ?Sized>(T);"},
    {"struct S<'a, T: 'a>(&'a &'a T);"},
    {"struct S { a: &&u8, b: &'a &'b mut u8 }"},
    {"enum E { A = (u8::MAX as isize), B = 'a' as isize, C = b'a' as isize }"},
    {"enum E { A = 0x10, B = 1_000, C = const { 3 } }"},
    // Found by the corpus run: `bool` const arguments and defaults.
    {"struct S<'a>(Ptr<&'a List<u8>, Tag, true>, [u8; N::<false>]);"},
    {"struct S<const B: bool = false, const C: bool = true>;"},
    // Found by the differential check: `true` and `false` in expressions.
    {"enum E { A = if true { 1 } else { 0 }, B = [2, 3][false as usize], "
     "C = (true, 4).1 }"},
    // Return type notation, in bounds and in type paths.
    {"struct S<T: Tr<method(..): Send,>>(T, T::method(..));"},
};

// Checks acceptance alone: a row that parses into the wrong shape still passes here, so the shape
// tests below cover the contents.
TEST(ParseItem, AcceptsValidDeclarations) {
  for (const ValidCase& c : kValid) {
    lexer::Lexed lexed = lex_ok(c.source);
    Parsed<Item> item = parser::parse_item(lexed.stream.slice());
    // The streamed text is evaluated just on failure, so `error()` is not called on a result that
    // holds an item. `EXPECT` lets the remaining rows run after a bad one.
    EXPECT_TRUE(item.has_value()) << c.source << "\n  error: " << item.error();
  }
}

struct InvalidCase {
  const char* source;
  // The whole message, compared exactly; null marks a source that must parse after all.
  const char* error;
};

// A group's contents are read as an input of their own, so "end of input" can mean the end of a
// group: `struct S { a: }` reports it although `}` follows. Angle brackets form no group, which is
// why `struct S<T { }` instead reports the `{` it runs into.
constexpr InvalidCase kInvalid[] = {
    {"", "expected `struct`, `enum` or `union`, found end of input"},
    {"fn f() {}", "expected `struct`, `enum` or `union`, found `fn`"},
    {"struct;", "expected identifier, found `;`"},
    {"struct 1 {}", "expected identifier, found `1`"},
    {"struct fn {}", "expected identifier, found `fn`"},
    {"struct S", "expected `{`, `(` or `;`, found end of input"},
    {"struct S {} struct T;", "unexpected token `struct` after the item"},
    {"struct S; x", "unexpected token `x` after the item"},
    {"struct S(u8)", "expected `;`, found end of input"},
    {"struct S { a u8 }", "expected `:`, found `u8`"},
    {"struct S { a: }", "expected type, found end of input"},
    {"struct S { a: u8 b: u8 }", "expected `,`, found `b`"},
    {"struct S<T { }", "expected `>`, found `{`"},
    {"struct S<T: , U>;", nullptr},
    {"enum E { A B }", "expected `,`, found `B`"},
    {"enum E { A = }", "expected expression, found end of input"},
    {"enum E { A = 1 2 }", "expected `,`, found `2`"},
    {"enum E;", "expected `{`, found `;`"},
    {"union U;", "expected `{`, found `;`"},
    {"#![x] struct S;", "inner attributes are not allowed here"},
    {"# struct S;", "expected `[`, found `struct`"},
    {"#[] struct S;", "expected attribute path, found end of input"},
    {"#[a b] struct S;", "expected `(`, `[`, `{`, `=` or `]`, found `b`"},
    {"struct S { a: [u8; ] }", "expected expression, found end of input"},
    {"struct S { a: *u8 }", "expected `mut` or `const`, found `u8`"},
    {"struct S { a: Vec<u8 }", "expected `>`, found end of input"},
    {"struct S { a: fn }", "expected `(`, found end of input"},
};

TEST(ParseItem, RejectsInvalidDeclarations) {
  for (const InvalidCase& c : kInvalid) {
    lexer::Lexed lexed = lex_ok(c.source);
    Parsed<Item> item = parser::parse_item(lexed.stream.slice());
    if (c.error == nullptr) {
      // `T:` with nothing after the colon is accepted, as the compiler does.
      EXPECT_TRUE(item.has_value()) << c.source << ": " << item.error();
      // There is no error to compare once the source has parsed, so the checks below must be
      // skipped.
      continue;
    }
    // Must be an `ASSERT`, because the next line reads the error, which a successful result
    // doesn't have. It also ends the test at the first source wrongly accepted.
    ASSERT_FALSE(item.has_value()) << c.source;
    EXPECT_EQ(item.error(), c.error) << c.source;
  }
}

// One declaration exercises the parts of an enum together. Sizes are asserted before elements are
// indexed, so a short list fails the test instead of being read past its end.
TEST(ParseItem, ReadsShapeOfEnum) {
  lexer::Lexed lexed = lex_ok(
      "#[a] pub enum E<'a, T: Copy = u8> where T: Send { A, B(), C {}, "
      "D(u8, T), E { x: u8 } = 4, F = f::<u8, u16>() }");
  Parsed<Item> parsed = parser::parse_item(lexed.stream.slice());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  const Item& item = parsed.value();
  EXPECT_EQ(item.kind, ItemKind::Enum);
  EXPECT_EQ(printed(*item.name), "E");
  EXPECT_EQ(render(item.vis), "pub");
  ASSERT_EQ(item.attrs.size(), 1u);
  EXPECT_EQ(render(item.attrs[0].tokens), "# [ a ]");
  ASSERT_EQ(item.generics.params.size(), 2u);
  // Index 1 is `T`, as the lifetime `'a` takes index 0. Bounds and default come without their `:`
  // and `=`, whereas the where clause further down keeps its keyword.
  EXPECT_EQ(render(item.generics.params[1].bounds), "Copy");
  EXPECT_EQ(render(item.generics.params[1].default_value), "u8");
  EXPECT_EQ(render(item.generics.where_clause), "where T : Send");
  ASSERT_EQ(item.variants.size(), 6u);
  // Kinds in declaration order, A to F. The delimiters decide, not the number of fields: `B()` is
  // unnamed and `C {}` is named though both are empty, and a discriminant, as on `F`, leaves a
  // variant a unit.
  const FieldsKind kinds[] = {FieldsKind::Unit,  FieldsKind::Unnamed,
                              FieldsKind::Named, FieldsKind::Unnamed,
                              FieldsKind::Named, FieldsKind::Unit};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(item.variants[i].fields.kind, kinds[i]) << i;
  }
  EXPECT_EQ(item.variants[3].fields.list.size(), 2u);
  EXPECT_EQ(render(item.variants[3].fields.list[1].ty), "T");
  EXPECT_EQ(render(item.variants[4].discriminant), "4");
  // The comma inside `<u8, u16>` must not end the variant: the discriminant runs on through the
  // call, and the count of six variants above depends on it.
  EXPECT_EQ(render(item.variants[5].discriminant), "f ::< u8 , u16 > ( )");
}

TEST(ParseItem, ReadsFieldsAndVisibility) {
  lexer::Lexed lexed =
      lex_ok("struct S { #[x] pub(in a::b) f: Vec<u8>, g: &'static str }");
  Parsed<Item> parsed = parser::parse_item(lexed.stream.slice());
  ASSERT_TRUE(parsed.has_value()) << parsed.error();
  // Refers into `parsed`, which has to stay alive for the rest of the test.
  const Fields& f = parsed.value().fields;
  ASSERT_EQ(f.kind, FieldsKind::Named);
  ASSERT_EQ(f.list.size(), 2u);
  // The path in parentheses belongs to the visibility, while the `#[x]` before it is counted among
  // the attributes.
  EXPECT_EQ(render(f.list[0].vis), "pub ( in a :: b )");
  EXPECT_EQ(render(f.list[0].ty), "Vec < u8 >");
  EXPECT_EQ(render(f.list[1].ty), "& 'static str");
  EXPECT_EQ(f.list[0].attrs.size(), 1u);
}

// `parse_struct` is narrower than `parse_item`, which takes enums and unions as well. The struct
// at the end shows that the refusals come from the kind of item and not from refusing everything.
TEST(ParseStruct, RejectsEnumsAndUnions) {
  for (const char* source : {"enum E {}", "union U { a: u8 }"}) {
    lexer::Lexed lexed = lex_ok(source);
    EXPECT_FALSE(parser::parse_struct(lexed.stream.slice()).has_value());
  }
  lexer::Lexed lexed = lex_ok("pub struct S { a: u8 }");
  EXPECT_TRUE(parser::parse_struct(lexed.stream.slice()).has_value());
}

TEST(ParseItem, AcceptsInvisibleGroups) {
  // Visibilities, types, expressions, lifetimes, bounds and whole items as
  // `macro_rules!` fragments hand them over.
  const char* cases[] = {
      "struct S { __open pub __close a: u8 }",
      "struct S { __open __close a: u8 }",
      "struct S(__open pub __close u8);",
      "struct S(__open Vec<u8> __close);",
      "struct S { a: Vec<__open u8 __close> }",
      "enum E { A = __open 1 + 2 __close, B = __open 1 __close + 2 }",
      "struct S<T: __open Clone __close>(T);",
      "struct S<'a>(&__open 'a __close u8);",
      "__open struct S; __close",
      "#[__open serde(skip) __close] struct S;",
  };
  // The empty group in `__open __close a: u8` stands for a visibility that matched nothing, and
  // `__open 1 __close + 2` checks that an expression goes on after a group.
  for (const char* source : cases) {
    lexer::Lexed lexed = lex_ok(source);
    // The lexer reads `__open` and `__close` as ordinary words; this step builds a second stream
    // with real invisible groups in their place, and that stream is the one parsed.
    TokenStream stream = testing::with_invisible_groups(lexed.stream);
    Parsed<Item> parsed = parser::parse_item(stream.slice());
    EXPECT_TRUE(parsed.has_value()) << render(stream) << ": " << parsed.error();
  }
}

// Parses on a thread with a 2 MiB stack, as the host may call.
std::string parse_on_small_stack(const std::string& source) {
  // Carries the input in and the result out through the one pointer a thread takes. It lives on
  // the caller's stack, which is sound because the caller joins the thread before it returns.
  struct Job {
    const std::string* source;
    std::string result;
  } job{&source, {}};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Set explicitly because the default stack size depends on the platform, and a larger one could
  // hide a recursion that is too deep.
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_t thread;
  // Without captures the lambda converts to the function pointer `pthread_create` wants; what it
  // needs arrives through `p`.
  auto body = [](void* p) -> void* {
    auto* j = static_cast<Job*>(p);
    // Lexing happens on this thread too, and `lexed` and `item` are destroyed here, so lexer,
    // parser and destructors all have to manage with the small stack.
    lexer::Lexed lexed = lexer::lex(*j->source);
    Parsed<Item> item = parser::parse_item(lexed.stream.slice());
    // The outcome is stored as a plain string, so nothing in the job refers to the tokens once
    // they are gone.
    j->result = item.has_value() ? "ok" : item.error();
    return nullptr;
  };
  pthread_create(&thread, &attr, body, &job);
  // Waits until `result` is written; reading it or leaving the function earlier would race with
  // the thread.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  return job.result;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(ParseItem, DeepNestingParses) {
  // Ten times what rustc takes, far beyond the stack budget in any build:
  // parsed on a thread of the parser's own. Prefix operators, reference and
  // pointer prefixes and `else if` chains are read in a loop, at any depth.
  const int deep = 100000;
  // The mixed row has two prefixes in a repetition, `&'a mut` and `*const`, so it reaches 200000
  // levels. The bracketed rows repeat opener and closer equally often, which keeps them valid.
  const std::string cases[] = {
      "struct S(" + repeat("Vec<", deep) + "u8" + repeat(">", deep) + ");",
      "struct S(" + repeat("(", deep) + "u8" + repeat(")", deep) + ");",
      "struct S(" + repeat("[", deep) + "u8" + repeat("; 1]", deep) + ");",
      "struct S(" + repeat("&", deep) + "u8);",
      "struct S(" + repeat("&'a mut *const ", deep) + "u8);",
      "enum E { A = " + repeat("-", deep) + "1 }",
      "enum E { A = " + repeat("(", deep) + "1" + repeat(")", deep) + " }",
      "struct S<T: " + repeat("Tr<", deep) + "u8" + repeat(">", deep) + ">(T);",
      "enum E { A = if a { 1 } " + repeat("else if a { 1 } ", deep) +
          "else { 2 } }",
  };
  for (const std::string& source : cases) {
    // The sources run to hundreds of thousands of characters, so a failure shows the first 40,
    // enough to tell which construct it was.
    EXPECT_EQ(parse_on_small_stack(source), "ok") << source.substr(0, 40);
  }
  // Nesting within the budget parses on the caller's stack; groups the
  // parser takes whole (blocks, attribute arguments) may nest without limit.
  EXPECT_EQ(parse_on_small_stack("struct S(" + repeat("Vec<", 100) + "u8" +
                                 repeat(">", 100) + ");"),
            "ok");
  // Two deep groups in one source: the attribute's parentheses and the discriminant's braces, the
  // latter one level deeper than `deep` because of the outer `{`.
  EXPECT_EQ(parse_on_small_stack("#[a" + repeat("(", deep) + repeat(")", deep) +
                                 "] enum E { A = {" + repeat("{", deep) +
                                 repeat("}", deep) + "} }"),
            "ok");
}

}  // namespace
}  // namespace quorvel
