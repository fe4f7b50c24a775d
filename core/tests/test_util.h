// Helpers shared by the core's tests: lex Rust text, render token streams
// in a form that shows spacing and delimiters, list copied tokens.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "failure.h"
#include "lexer.h"
#include "str.h"
#include "text.h"
#include "tokens.h"

// Compares a generated stream with the token sequence of `rust`.
#define EXPECT_TOKENS(stream, rust)             \
  EXPECT_EQ(::quorvel::testing::render(stream), \
            ::quorvel::testing::rendered_rust(rust))

namespace quorvel {

// Shows the core's texts in test failures.
inline std::ostream& operator<<(std::ostream& out, Str text) {
  return out << std::string_view(text);
}
inline std::ostream& operator<<(std::ostream& out, const Text& text) {
  return out << text.view();
}

}  // namespace quorvel

namespace quorvel::testing {

// The first element of a list the core made; a list with none fails the
// test (gtest reports the exception) instead of reading past its end.
template <typename T>
const T& first_of(const List<T>& list) {
  if (list.empty()) throw std::out_of_range("the list is empty");
  return list[0];
}

// Lexes `source`, failing the test on a lex error.
inline lexer::Lexed lex_ok(std::string_view source) {
  lexer::Lexed lexed = lexer::lex(source);
  EXPECT_TRUE(lexed.ok) << lexed.error.message << " in: " << source;
  return lexed;
}

// One line per stream: tokens separated by a blank, except after joint
// punctuation; groups as `( ... )`, invisible ones as `«...»`.
inline std::string render(TokenSlice s) {
  static constexpr const char* kOpen[] = {"( ", "[ ", "{ ", "«"};
  static constexpr const char* kClose[] = {") ", "] ", "} ", "» "};
  std::string out;
  std::vector<std::pair<const Token*, const char*>> closes;
  auto close_until = [&](const Token* at) {
    while (!closes.empty() && (at == nullptr || closes.back().first == at)) {
      out += closes.back().second;
      closes.pop_back();
    }
  };
  for (const Token* t = s.first(); t != s.last(); ++t) {
    close_until(t);
    switch (t->kind) {
      case TokenKind::Ident:
        out += printed(*t);
        out += ' ';
        break;
      case TokenKind::Punct:
        out += t->text;
        if (!t->joint()) out += ' ';
        break;
      case TokenKind::Literal:
        out += literal_source_text(*t);
        out += ' ';
        break;
      case TokenKind::Group: {
        auto d = static_cast<int>(t->delimiter);
        out += kOpen[d];
        closes.emplace_back(t + t->size, kClose[d]);
        break;
      }
    }
  }
  close_until(nullptr);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::string render(const TokenStream& s) { return render(s.slice()); }

// The rendering of `rust` as the lexer reads it.
inline std::string rendered_rust(std::string_view rust) {
  lexer::Lexed lexed = lex_ok(rust);
  return render(lexed.stream);
}

// The texts of the tokens that carry input spans, in order, separated by
// blanks (groups shown by their opening delimiter).
inline std::string copied(const TokenStream& s) {
  std::string out;
  for (const Token& t : s.tokens()) {
    if (t.span == kCallSite) continue;
    if (!out.empty()) out += ' ';
    if (t.is_group()) {
      static constexpr const char* kOpen[] = {"(", "[", "{", "«"};
      out += kOpen[static_cast<int>(t.delimiter)];
    } else if (t.is_ident()) {
      out += printed(t);
    } else if (t.is_literal()) {
      out += literal_source_text(t);
    } else {
      out += t.text;
    }
  }
  return out;
}

// Rebuilds `in`, turning the identifiers `__open` and `__close` into the
// bounds of invisible groups, as `macro_rules!` fragments produce them.
inline TokenStream with_invisible_groups(const TokenStream& in) {
  TokenStream out;
  Builder b(out);
  std::vector<const Token*> ends;
  const Token* last = in.slice().last();
  for (const Token* t = in.slice().first(); t != last; ++t) {
    while (!ends.empty() && ends.back() == t) {
      b.close();
      ends.pop_back();
    }
    if (t->is_ident("__open")) {
      b.open(Delimiter::None);
    } else if (t->is_ident("__close")) {
      b.close();
    } else if (t->is_group()) {
      b.open(t->delimiter);
      ends.push_back(t + t->size);
    } else {
      b.copy(*t);
    }
  }
  while (!ends.empty()) {
    b.close();
    ends.pop_back();
  }
  return out;
}

using Generator = TokenStream (*)(TokenSlice);

// A generator's output, or the message it stopped with.
struct Expansion {
  TokenStream out;
  std::string error;
};

// Runs `g` over `input`, whose tokens must outlive the result.
inline Expansion expand(Generator g, TokenSlice input) {
  Expansion r;
  try {
    r.out = g(input);
  } catch (const Failure& f) {
    r.error = f.message;
  }
  return r;
}

inline Expansion expand(Generator g, const lexer::Lexed& lexed) {
  return expand(g, lexed.stream.slice());
}

// The message `g` stops with on `source`; fails the test if it does not.
inline std::string error_of(Generator g, const char* source) {
  lexer::Lexed lexed = lex_ok(source);
  Expansion r = expand(g, lexed);
  EXPECT_FALSE(r.error.empty()) << source << " gave " << render(r.out);
  return r.error;
}

// Runs `g` over the tokens of `source` and expects it to emit exactly the
// token sequence of `rust`; failures name `source`.
inline void expect_expands(Generator g, std::string_view source,
                           std::string_view rust) {
  lexer::Lexed lexed = lex_ok(source);
  Expansion r = expand(g, lexed);
  ASSERT_EQ(r.error, "") << source;
  EXPECT_TOKENS(r.out, rust) << source;
}

}  // namespace quorvel::testing
