// Types and paths.
#include "parser_impl.h"

namespace quorvel::parser::detail {

// ---- Types ---------------------------------------------------------------

void Parser::type_list(Cursor c) {
  while (!c.done()) {
    type(c);
    if (c.done()) break;
    expect_punct(c, ',');
  }
}

// `allow_plus` says whether bounds after a `+` belong to this type. It is false where the `+` is
// someone else's, such as after `x as T`, and it turns false at the first `&` or `*`: of `&dyn A +
// B` just `&dyn A` is read.
void Parser::type(Cursor& c, bool allow_plus) {
  DepthGuard guard(budget_);
  // Reference and raw-pointer prefixes are read in a loop, at any depth; the
  // type they apply to takes no `+`.
  for (;;) {
    if (c.eat_punct('&')) {
      if (c.is_lifetime()) lifetime(c);
      c.eat_ident("mut");
    } else if (c.eat_punct('*')) {
      if (!c.eat_ident("const") && !c.eat_ident("mut")) {
        expected("`mut` or `const`", c);
      }
    } else {
      break;
    }
    allow_plus = false;
  }
  if (c.done()) expected("type", c);
  const Token& t = *c.peek();
  if (t.is_group(Delimiter::Parenthesis)) {
    c.next();
    type_list(Cursor(contents(t)));
    // `(Trait) + Send` is a trait object; accepted like a bound list.
    if (allow_plus && c.is_punct('+')) {
      c.next();
      bounds(c, false);
    }
    return;
  }
  if (t.is_group(Delimiter::Bracket)) {
    c.next();
    Cursor inner(contents(t));
    type(inner);
    // `[T]` has no `;` and skips this; `[T; N]` goes on with the length, which may not be empty.
    if (inner.eat_punct(';')) {
      if (inner.done()) expected("expression", inner);
      expr(inner);
    }
    expect_end(inner, "in array or slice type");
    return;
  }
  if (t.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  if (t.is_punct('!')) {
    c.next();
    return;
  }
  if (t.is_punct('<')) {
    qualified_self(c);
    return;
  }
  if (t.is_ident("_")) {
    c.next();
    return;
  }
  if (t.is_ident("fn") || t.is_ident("unsafe") || t.is_ident("extern") ||
      (t.is_ident("for") && !c.is_punct('<', 1))) {
    fn_pointer(c);
    return;
  }
  if (t.is_ident("for")) {
    // `for<'a> fn(&'a u8)` or a higher-ranked trait object.
    for_lifetimes(c);
    if (c.is_ident("fn") || c.is_ident("unsafe") || c.is_ident("extern")) {
      fn_pointer(c);
    } else {
      path(c, false);
      if (allow_plus && c.eat_punct('+')) bounds(c, false);
    }
    return;
  }
  if (t.is_ident("impl") || t.is_ident("dyn")) {
    c.next();
    // With `+` allowed, `dyn A + B` is one type; otherwise a single bound is read and the `+`
    // stays for the caller.
    if (allow_plus) {
      bounds(c, false);
    } else {
      bound(c);
    }
    return;
  }
  // A `:` is meant as the start of a path like `::a::B`; a lone colon is refused by path_segment,
  // which wants an identifier.
  if (t.is_ident() || t.is_punct(':')) {
    if (t.is_ident() && is_keyword(t) && !is_path_keyword(t)) {
      expected("type", c);
    }
    path(c, false);
    type_suffix(c, allow_plus);
    return;
  }
  expected("type", c);
}

// What may follow a type path: a macro call's arguments, or more bounds of a
// trait object written without `dyn`.
void Parser::type_suffix(Cursor& c, bool allow_plus) {
  if (c.is_punct('!') && c.peek(1) != nullptr && c.peek(1)->is_group() &&
      !c.peek(1)->is_group(Delimiter::None)) {
    c.next();
    c.next();
    return;
  }
  if (allow_plus && c.is_punct('+')) {
    c.next();
    bounds(c, false);
  }
}

void Parser::fn_pointer(Cursor& c) {
  if (c.is_ident("for")) for_lifetimes(c);
  c.eat_ident("unsafe");
  if (c.eat_ident("extern")) {
    if (!c.done() && c.peek()->is_literal()) c.next();
  }
  if (!c.eat_ident("fn")) expected("`fn`", c);
  if (!c.is_group(Delimiter::Parenthesis)) expected("`(`", c);
  Cursor params(contents(c.next()));
  while (!params.done()) {
    outer_attrs(params);
    // The three dots of a C variadic list are tested one by one, since is_pair would cover just
    // two.
    if (params.is_punct('.') && params.is_punct('.', 1) &&
        params.is_punct('.', 2)) {
      params.next();
      params.next();
      params.next();
    } else {
      // An optional name: `x: T` or `_: T`.
      if (!params.done() && params.peek()->is_ident() &&
          params.is_punct(':', 1) && !params.is_path_sep(1)) {
        // `x: T` loses its name here, whereas `a::B` has `::` after the word and goes to type()
        // whole.
        params.next();
        params.next();
      }
      type(params);
    }
    if (params.done()) break;
    expect_punct(params, ',');
  }
  if (c.is_pair('-', '>')) {
    c.next();
    c.next();
    type(c, false);
  }
}

void Parser::qualified_self(Cursor& c) {
  // `<T as Trait>::Rest` or `<T>::Rest`.
  expect_punct(c, '<');
  type(c);
  if (c.eat_ident("as")) path(c, false);
  expect_punct(c, '>');
  // At least one segment must follow, so `<T as Trait>` alone is an error.
  if (!c.is_path_sep()) expected("`::`", c);
  while (c.is_path_sep()) {
    c.next();
    c.next();
    path_segment(c, false);
  }
}

// `expr_style` is set for paths in expressions, where `<` may mean less-than: there generic
// arguments need `::<`, while a type path takes them right after the name.
void Parser::path(Cursor& c, bool expr_style) {
  if (c.is_path_sep()) {
    c.next();
    c.next();
  }
  path_segment(c, expr_style);
  path_rest(c, expr_style);
}

void Parser::path_rest(Cursor& c, bool expr_style) {
  while (c.is_path_sep() && !(expr_style && c.is_punct('<', 2))) {
    c.next();
    c.next();
    path_segment(c, expr_style);
  }
  if (expr_style && c.is_path_sep() && c.is_punct('<', 2)) {
    // A turbofish, possibly followed by more segments.
    c.next();
    c.next();
    // For `Vec::<u8>::new` the loop above stops before `::<`, this call reads `<u8>`, and the loop
    // below reads `::new`.
    generic_args(c);
    while (c.is_path_sep()) {
      c.next();
      c.next();
      path_segment(c, expr_style);
      if (c.is_path_sep() && c.is_punct('<', 2)) {
        c.next();
        c.next();
        generic_args(c);
      }
    }
  }
}

void Parser::path_segment(Cursor& c, bool expr_style) {
  if (c.done() || !c.peek()->is_ident()) expected("identifier", c);
  const Token& seg = c.next();
  if (is_keyword(seg) && !is_path_keyword(seg)) {
    fail(concat({"expected identifier, found keyword `", describe(seg), "`"}));
  }
  // In an expression a `<` or `(` after the name may be a comparison or a call, which are left to
  // binary_op and unary_expr.
  if (expr_style) return;
  if (c.is_path_sep() && c.is_punct('<', 2)) {
    c.next();
    c.next();
  }
  if (c.is_punct('<') && !c.is_pair('<', '=')) {
    generic_args(c);
  } else if (c.is_group(Delimiter::Parenthesis)) {
    // `Fn(A, B) -> C` sugar, or return type notation `method(..)`.
    Cursor args(contents(c.next()));
    if (args.is_pair('.', '.') && args.peek(2) == nullptr) return;
    type_list(args);
    if (c.is_pair('-', '>')) {
      c.next();
      c.next();
      // In `F: Fn() -> A + Send` the `Send` is a further bound of `F`, so the return type must not
      // take the `+`.
      type(c, false);
    }
  }
}

// Takes a single `>` to close. As punctuation comes one character at a time, the `>>` in
// `Vec<Vec<u8>>` closes the inner list with its first character and the outer one with its second.
// `<>` and a trailing comma pass.
void Parser::generic_args(Cursor& c) {
  DepthGuard guard(budget_);
  expect_punct(c, '<');
  while (!c.is_punct('>')) {
    generic_arg(c);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

void Parser::generic_arg(Cursor& c) {
  if (c.is_lifetime()) {
    lifetime(c);
    return;
  }
  if (c.done()) expected("generic argument", c);
  if (c.peek()->is_literal() || c.is_punct('-') ||
      c.is_group(Delimiter::Brace) || c.is_ident("true") ||
      c.is_ident("false")) {
    const_arg(c);
    return;
  }
  // An associated item constraint: `Item = T`, `Item: Bound`,
  // `Item<'a> = T`, or return type notation `method(..)`.
  if (c.peek()->is_ident() && !is_keyword(*c.peek())) {
    // An identifier may start a constraint or a plain type, and what follows decides. The reading
    // is done on a copy, and `c` is moved up to it once the case is known.
    Cursor probe = c;
    probe.next();
    bool has_args = probe.is_punct('<');
    if (has_args) generic_args(probe);
    if (!has_args && probe.is_group(Delimiter::Parenthesis)) {
      // Return type notation: `method(..): Bound`.
      Cursor args(contents(*probe.peek()));
      if (args.is_pair('.', '.') && args.peek(2) == nullptr &&
          probe.is_punct(':', 1) && !probe.is_path_sep(1)) {
        probe.next();
      }
    }
    if (probe.is_punct('=') && !probe.is_pair('=', '=')) {
      probe.next();
      // A literal, `-` or block after `=` is a constant, as in `N = 4`; other values go through
      // type(), which reads a named constant as a path.
      if (!probe.done() && (probe.peek()->is_literal() || probe.is_punct('-') ||
                            probe.is_group(Delimiter::Brace))) {
        const_arg(probe);
      } else {
        type(probe);
      }
      c = probe;
      return;
    }
    if (probe.is_punct(':') && !probe.is_path_sep()) {
      probe.next();
      bounds(probe, false);
      c = probe;
      return;
    }
    // Reading the arguments again through type() would double the work at each further level: in
    // the type `A<A<A<u8>>>` the `u8` would be read four times.
    if (has_args) {
      // The arguments belong to the first segment of a type path; go on
      // after them rather than parse them again.
      c = probe;
      // Stands in for the guard in type(), which this branch does not call.
      DepthGuard guard(budget_);
      path_rest(c, false);
      type_suffix(c, true);
      return;
    }
  }
  type(c);
}

void Parser::const_arg(Cursor& c) {
  if (c.is_group(Delimiter::Brace)) {
    c.next();
    return;
  }
  // A sign is accepted before a literal alone: `-1` passes, `-N` does not.
  if (c.eat_punct('-')) {
    if (c.done() || !c.peek()->is_literal()) expected("literal", c);
    c.next();
    return;
  }
  if (!c.done() &&
      (c.peek()->is_literal() || c.is_ident("true") || c.is_ident("false"))) {
    c.next();
    return;
  }
  if (c.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  // A named constant such as `N`, read as an expression path so that a `<` right after it is not
  // taken for arguments.
  path(c, true);
}

}  // namespace quorvel::parser::detail
