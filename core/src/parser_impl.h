// The parser's internals, shared by its source files: items, fields and
// variants (parser.cpp); attributes, visibility, generics and bounds
// (parser_generics.cpp); types and paths (parser_types.cpp); expressions
// (parser_exprs.cpp). Split for reading: the build compiles the core's
// sources in one or two units, so the number of files costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list.h"
#include "parser.h"
#include "str.h"
#include "text.h"

namespace quorvel::parser::detail {

struct ParseError {
  Text text;
};

// The error paths below are out of line and cold: they are called from
// most parse functions, and inlined, each would bring its string building.
[[noreturn]] [[gnu::cold]] void fail(Text text);

// Whether `t` is a keyword of any edition (a raw identifier is not).
bool is_keyword(const Token& t);

// Keywords that may start a path segment in expressions and types.
inline bool is_path_keyword(const Token& t) {
  return t.is_ident("self") || t.is_ident("Self") || t.is_ident("super") ||
         t.is_ident("crate");
}

// The address of the current stack frame.
inline std::uintptr_t stack_position() {
#if defined(__GNUC__) || defined(__clang__)
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#else
  volatile char probe = 0;
  return reinterpret_cast<std::uintptr_t>(&probe);
#endif
}

// Thrown when a parse uses up its stack budget: how much stack it had used,
// and at how many nested guarded calls.
struct StackBudgetExceeded {
  std::size_t used;
  std::size_t depth;
};

// The stack one parse may use, from where it began, and the number of
// guarded calls now active.
struct StackBudget {
  std::uintptr_t base;
  std::size_t bytes;
  std::size_t depth = 0;
};

// Checks, on entry to a function that may recurse, that the stack used
// since the parse began stays within the budget.
class DepthGuard {
 public:
  explicit DepthGuard(StackBudget& budget) : budget_(budget) {
    std::uintptr_t here = stack_position();
    std::uintptr_t used =
        here < budget.base ? budget.base - here : here - budget.base;
    if (used > budget.bytes) throw StackBudgetExceeded{used, budget.depth};
    ++budget.depth;
  }
  ~DepthGuard() { --budget_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

 private:
  StackBudget& budget_;
};

// A position among sibling token trees.
class Cursor {
 public:
  Cursor(const Token* at, const Token* end) : at_(at), end_(end) {}
  explicit Cursor(TokenSlice s) : at_(s.first()), end_(s.last()) {}

  bool done() const { return at_ == end_; }
  const Token* pos() const { return at_; }
  const Token* end() const { return end_; }
  // The tree `k` steps ahead, or null past the end.
  const Token* peek(int k = 0) const {
    if (k == 0) return at_ == end_ ? nullptr : at_;
    return peek_ahead(k);
  }
  const Token& next() {
    const Token* t = at_;
    at_ += at_->size;
    return *t;
  }
  bool is_punct(char c, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_punct(c);
  }
  // Out of line, like eat_ident: the parse functions test for words at
  // many places, and inlined, each test is a comparison of its own.
  bool is_ident(Str name, int k = 0) const;
  bool is_group(Delimiter d, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_group(d);
  }
  // Two punctuation characters written together, as in `::` or `->`.
  bool is_pair(char a, char b, int k = 0) const {
    const Token* t = peek(k);
    return t != nullptr && t->is_punct(a) && t->joint() && is_punct(b, k + 1);
  }
  bool is_path_sep(int k = 0) const { return is_pair(':', ':', k); }
  bool is_lifetime(int k = 0) const;
  bool eat_punct(char c) {
    if (!is_punct(c)) return false;
    next();
    return true;
  }
  bool eat_ident(Str name);

 private:
  // peek(k) for k > 0: out of line, as most callers look at the next tree.
  const Token* peek_ahead(int k) const;

  const Token* at_;
  const Token* end_;
};

// "end of input", or the next token described and in backquotes.
Text found(const Cursor& c);

// Fails with "expected `what`, found ...".
[[noreturn]] [[gnu::cold]] void expected(Str what, const Cursor& c);

// Fails with "expected `ch`, found ...".
[[noreturn]] [[gnu::cold]] void expected_punct(char ch, const Cursor& c);

// Fails with "unexpected token ... `context`".
[[noreturn]] [[gnu::cold]] void unexpected(const Cursor& c, Str context);

inline void expect_punct(Cursor& c, char ch) {
  if (!c.eat_punct(ch)) expected_punct(ch, c);
}

inline void expect_end(const Cursor& c, Str context) {
  if (!c.done()) unexpected(c, context);
}

class Parser {
 public:
  // A parser that may use `stack_bytes` of stack below this frame.
  explicit Parser(std::size_t stack_bytes)
      : budget_{stack_position(), stack_bytes} {}
  Item item(Cursor& c, bool struct_only);

 private:
  List<Attribute> outer_attrs(Cursor& c);
  TokenSlice visibility(Cursor& c);
  bool visibility_inner(Cursor& c);
  const Token* name(Cursor& c);
  void generics(Cursor& c, Generics& g);
  void where_clause(Cursor& c, Generics& g);
  // These three read the group's contents into their last argument, which
  // is empty: in place, so the item's lists are never assigned over.
  void named_fields(const Token& group, Fields& f);
  void tuple_fields(const Token& group, Fields& f);
  void variants(const Token& group, List<Variant>& out);

  void lifetime(Cursor& c);
  void bounds(Cursor& c, bool lifetimes_only);
  void bound(Cursor& c);
  void for_lifetimes(Cursor& c);
  void type(Cursor& c, bool allow_plus = true);
  void type_list(Cursor c);
  void path(Cursor& c, bool expr_style);
  void path_rest(Cursor& c, bool expr_style);
  void type_suffix(Cursor& c, bool allow_plus);
  void path_segment(Cursor& c, bool expr_style);
  void generic_args(Cursor& c);
  void generic_arg(Cursor& c);
  void fn_pointer(Cursor& c);
  void qualified_self(Cursor& c);
  void const_arg(Cursor& c);
  void expr(Cursor& c, bool no_struct = false);
  void unary_expr(Cursor& c, bool no_struct);
  void primary_expr(Cursor& c, bool no_struct);
  void expr_list(Cursor c);
  void skip_pattern_until(Cursor& c, Str stop_ident, char stop);
  bool at_expr_end(const Cursor& c) const;
  bool binary_op(Cursor& c);

  StackBudget budget_;
};

}  // namespace quorvel::parser::detail
