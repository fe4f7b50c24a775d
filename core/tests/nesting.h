// The ways a declaration nests, each as its text at `n` levels, for the
// depth tests and the core benchmark's depth mode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::nesting {

// `n` must not be negative, since the cast in `reserve` would turn -1 into a huge size; zero gives
// an empty string.
inline std::string repeat(std::string_view s, int n) {
  std::string out;
  // The final length is known up front, so the appends don't reallocate: "Vec<" at 100000 levels
  // takes 400000 bytes in one allocation.
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One way a declaration nests: its text at depth `n`, around `__open` /
// `__close` for invisible groups.
struct Nesting {
  const char* way;
  // The lambdas in the table capture nothing, so they convert to a plain function pointer, and the
  // text is built anew at each call.
  std::string (*source)(int n);
};

// Being `inline`, the table is one object however many sources include it. A row that opens
// brackets must close as many, or the text stops lexing as balanced groups.
inline const Nesting kNestings[] = {
    {"parenthesized types",
     [](int n) {
       return "struct S { a: " + repeat("(", n) + "u8" + repeat(")", n) + " }";
     }},
    {"invisible groups around a type",
     [](int n) {
       // The spaces belong to the repeated pieces: without them two levels would run together as
       // the single identifier `__open__open`.
       return "struct S { a: " + repeat("__open ", n) + "u8" +
              repeat(" __close", n) + " }";
     }},
    {"attribute arguments",
     [](int n) {
       return "#[doc" + repeat("(", n) + repeat(")", n) +
              "] struct S { a: u8 }";
     }},
    {"generic arguments",
     [](int n) {
       return "struct S { a: " + repeat("Vec<", n) + "u8" + repeat(">", n) +
              " }";
     }},
    {"bounds of a type parameter",
     [](int n) {
       // The `>` after the repeated ones closes the parameter list itself: depth 2 reads `struct
       // S<T: Tr<Tr<u8>>> { a: T }`.
       return "struct S<T: " + repeat("Tr<", n) + "u8" + repeat(">", n) +
              "> { a: T }";
     }},
    {"default of a type parameter",
     [](int n) {
       return "struct S<T = " + repeat("Vec<", n) + "u8" + repeat(">", n) +
              "> { a: T }";
     }},
    {"where clause",
     [](int n) {
       return "struct S<T> where T: " + repeat("Tr<", n) + "u8" +
              repeat(">", n) + " { a: T }";
     }},
    {"qualified paths",
     [](int n) {
       // Depth 2 reads `<<u8 as Tr>::X as Tr>::X`, so the nesting is on the left, inside the self
       // type.
       return "struct S { a: " + repeat("<", n) + "u8" +
              repeat(" as Tr>::X", n) + " }";
     }},
    {"array types",
     [](int n) {
       return "struct S { a: " + repeat("[", n) + "u8" + repeat("; 1]", n) +
              " }";
     }},
    {"slice types",
     [](int n) {
       return "struct S { a: " + repeat("&[", n) + "u8" + repeat("]", n) + " }";
     }},
    {"tuple types",
     [](int n) {
       // The comma makes a one-element tuple; `(u8)` alone would be a parenthesized type, which
       // the first row has already.
       return "struct S(" + repeat("(", n) + "u8" + repeat(",)", n) + ");";
     }},
    {"references",
     [](int n) {
       return "struct S<'a> { a: " + repeat("&'a mut ", n) + "u8 }";
     }},
    {"raw pointers",
     [](int n) { return "struct S { a: " + repeat("*const ", n) + "u8 }"; }},
    {"function pointers",
     [](int n) { return "struct S { a: " + repeat("fn() -> ", n) + "u8 }"; }},
    {"trait objects",
     [](int n) {
       return "struct S { a: " + repeat("Box<dyn Tr<", n) + "u8" +
              repeat(">>", n) + " }";
     }},
    {"array lengths",
     [](int n) {
       return "struct S { a: [u8; " + repeat("(", n) + "1" + repeat(")", n) +
              "] }";
     }},
    {"discriminant: parentheses",
     [](int n) {
       return "enum E { A = " + repeat("(", n) + "1" + repeat(")", n) + " }";
     }},
    {"discriminant: prefix operators",
     [](int n) { return "enum E { A = " + repeat("- ", n) + "1 }"; }},
    {"discriminant: binary operators",
     [](int n) {
       // The parentheses put the nesting on the right operand: depth 2 is `1 + (1 + (1))`, where a
       // bare `1 + 1 + 1` would be a flat chain.
       return "enum E { A = " + repeat("1 + (", n) + "1" + repeat(")", n) +
              " }";
     }},
    {"discriminant: calls",
     [](int n) {
       return "enum E { A = " + repeat("f(", n) + "1" + repeat(")", n) + " }";
     }},
    {"discriminant: arrays and indexing",
     [](int n) {
       // A level is both an array and an index into it: depth 2 is `[[1][0]][0]`.
       return "enum E { A = " + repeat("[", n) + "1" + repeat("][0]", n) + " }";
     }},
    {"discriminant: blocks",
     [](int n) {
       return "enum E { A = " + repeat("{", n) + "1" + repeat("}", n) + " }";
     }},
    {"discriminant: else-if chain",
     [](int n) {
       // The leading `if` stands outside the count, so depth 0 is still a whole `if`/`else`.
       return "enum E { A = if a { 1 } " + repeat("else if a { 1 } ", n) +
              "else { 2 } }";
     }},
    {"discriminant: closures",
     [](int n) { return "enum E { A = " + repeat("|x| ", n) + "1 }"; }},
    {"discriminant: invisible groups",
     [](int n) {
       return "enum E { A = " + repeat("__open ", n) + "1" +
              repeat(" __close", n) + " }";
     }},
};

}  // namespace quorvel::nesting
