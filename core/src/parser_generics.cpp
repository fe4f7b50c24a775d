// Attributes, visibility, names, generics, bounds and where clauses.
#include "parser_impl.h"

namespace quorvel::parser::detail {

List<Attribute> Parser::outer_attrs(Cursor& c) {
  List<Attribute> attrs;
  while (c.is_punct('#')) {
    const Token* pound = c.pos();
    c.next();
    if (c.is_punct('!')) fail(Text("inner attributes are not allowed here"));
    if (!c.is_group(Delimiter::Bracket)) expected("`[`", c);
    const Token& group = c.next();
    Attribute a;
    // A group's `size` counts its contents, so `&group + group.size` is one past its last token
    // and the slice runs from `#` to the end of the brackets.
    a.tokens = TokenSlice(pound, &group + group.size);
    Cursor inner(contents(group));
    // An attribute passed through a `$m:meta` fragment.
    if (inner.is_group(Delimiter::None) && inner.peek(1) == nullptr) {
      inner = Cursor(contents(*inner.peek()));
    }
    const Token* path_start = inner.pos();
    if (inner.is_ident("unsafe") && inner.is_group(Delimiter::Parenthesis, 1) &&
        inner.peek(2) == nullptr) {
      // `#[unsafe(no_mangle)]`: the path is inside.
      inner = Cursor(contents(*inner.peek(1)));
      // The path then begins inside the parentheses: `a.path` is `no_mangle`, while `a.tokens`
      // still holds the whole attribute.
      path_start = inner.pos();
    }
    inner.eat_punct(':') && inner.eat_punct(':');
    if (inner.done() || !inner.peek()->is_ident()) {
      expected("attribute path", inner);
    }
    inner.next();
    while (inner.is_path_sep()) {
      inner.next();
      inner.next();
      if (inner.done() || !inner.peek()->is_ident()) {
        expected("identifier", inner);
      }
      inner.next();
    }
    a.path = TokenSlice(path_start, inner.pos());
    // What follows the path picks the form: nothing for `#[test]`, a delimited group for
    // `#[derive(A)]`, and `=` for `#[doc = "x"]`.
    if (inner.done()) {
      a.form = Attribute::Form::Path;
    } else if (inner.peek()->is_group() &&
               !inner.peek()->is_group(Delimiter::None)) {
      a.form = Attribute::Form::List;
      a.list = &inner.next();
      expect_end(inner, "after attribute arguments");
    } else if (inner.is_punct('=')) {
      inner.next();
      a.form = Attribute::Form::NameValue;
      // The value is cut to the end of the brackets first and then parsed to prove that it is one
      // expression; in `#[doc = "a" "b"]` expr stops after `"a"` and expect_end fails.
      a.value = TokenSlice(inner.pos(), inner.end());
      if (a.value.empty()) expected("expression", inner);
      Cursor value(a.value);
      expr(value);
      expect_end(value, "in attribute value");
    } else {
      expected("`(`, `[`, `{`, `=` or `]`", inner);
    }
    attrs.push_back(a);
  }
  return attrs;
}

// Restricted forms: `pub(crate)`, `pub(self)`, `pub(super)`, `pub(in path)`.
bool Parser::visibility_inner(Cursor& c) {
  if (c.eat_ident("pub")) {
    if (c.is_group(Delimiter::Parenthesis)) {
      Cursor inner(contents(*c.peek()));
      bool restricted = false;
      if ((inner.is_ident("crate") || inner.is_ident("self") ||
           inner.is_ident("super")) &&
          inner.peek(1) == nullptr) {
        restricted = true;
      } else if (inner.is_ident("in")) {
        inner.next();
        path(inner, false);
        expect_end(inner, "in visibility path");
        restricted = true;
      }
      // Parentheses in another form are left for the field's type: of `pub (A, B)` just `pub` is
      // read. `pub (crate::X)` is such a case too, as `crate` is not alone in its group.
      if (restricted) c.next();
    }
    return true;
  }
  // `crate` alone as a visibility, accepted by the parser of older editions.
  if (c.is_ident("crate") && !c.is_path_sep(1)) {
    c.next();
    return true;
  }
  return false;
}

// Returns the tokens of the visibility, or an empty slice at the starting position if there is
// none, so the caller needs no separate flag.
TokenSlice Parser::visibility(Cursor& c) {
  const Token* start = c.pos();
  if (c.is_group(Delimiter::None)) {
    // A `$vis:vis` fragment: empty, or a whole visibility.
    Cursor inner(contents(*c.peek()));
    if (inner.done()) {
      c.next();
      return TokenSlice(start, c.pos());
    }
    Cursor probe = inner;
    if (visibility_inner(probe) && probe.done()) {
      c.next();
      return TokenSlice(start, c.pos());
    }
    // The group holds something else, such as a type. The test ran on a copy and `c` has not
    // moved, so the caller can still read the group.
    return TokenSlice(start, start);
  }
  visibility_inner(c);
  return TokenSlice(start, c.pos());
}

// Returns the token of a new name. `_` and keywords are refused; a raw identifier passes, since
// is_keyword does not count it.
const Token* Parser::name(Cursor& c) {
  if (c.done() || !c.peek()->is_ident() || is_keyword(*c.peek()) ||
      c.peek()->is_ident("_")) {
    expected("identifier", c);
  }
  return &c.next();
}

void Parser::lifetime(Cursor& c) {
  // A lifetime inside a group without delimiters is one tree, whereas a bare `'a` is two tokens,
  // the quote and the identifier, hence the two steps below.
  if (c.is_group(Delimiter::None) && c.is_lifetime()) {
    c.next();
    return;
  }
  if (!c.is_lifetime()) expected("lifetime", c);
  c.next();
  c.next();
}

void Parser::for_lifetimes(Cursor& c) {
  // `for<'a, 'b>` (the caller has seen `for`).
  c.next();
  expect_punct(c, '<');
  while (!c.is_punct('>')) {
    outer_attrs(c);
    lifetime(c);
    if (c.eat_punct(':')) bounds(c, true);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

// A `+`-separated list, possibly empty, possibly ending in `+`.
void Parser::bounds(Cursor& c, bool lifetimes_only) {
  DepthGuard guard(budget_);
  while (true) {
    if (c.is_lifetime()) {
      lifetime(c);
    } else if (lifetimes_only) {
      break;
    } else if (c.is_group(Delimiter::Parenthesis)) {
      Cursor inner(contents(c.next()));
      bound(inner);
      expect_end(inner, "in parenthesized bound");
    } else if (c.is_group(Delimiter::None)) {
      c.next();
    } else if (!c.done() &&
               (c.peek()->is_ident() || c.is_punct('?') || c.is_punct('~') ||
                c.is_punct('!') || c.is_path_sep() || c.is_punct('<'))) {
      // A keyword that cannot start a bound ends the list without an error and is left for the
      // caller to judge.
      if (c.peek()->is_ident() && is_keyword(*c.peek()) && !c.is_ident("for") &&
          !c.is_ident("const") && !c.is_ident("async") && !c.is_ident("use") &&
          !is_path_keyword(*c.peek())) {
        break;
      }
      bound(c);
    } else {
      break;
    }
    // After a trailing `+` the next turn finds no bound and breaks, so `A +` passes.
    if (!c.eat_punct('+')) break;
  }
}

// Modifiers are read in a fixed order before the path: `const` or `~const`, `async`, `?` or `!`,
// then `for<...>`. `?Sized` is thus one step over the `?` and then a path.
void Parser::bound(Cursor& c) {
  if (c.is_ident("use") && c.is_punct('<', 1)) {
    // Precise capturing: `use<'a, T>`.
    c.next();
    generic_args(c);
    return;
  }
  if (c.is_punct('~')) {
    c.next();
    if (!c.eat_ident("const")) expected("`const`", c);
  } else {
    c.eat_ident("const");
  }
  c.eat_ident("async");
  if (c.is_punct('?') || c.is_punct('!')) c.next();
  if (c.is_ident("for")) for_lifetimes(c);
  if (c.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  path(c, false);
}

// The functions for types and bounds return no result, so their parts are cut out between the
// cursor positions before and after the call. `T: Clone + 'a = u8` gives the name `T`, the bounds
// `Clone + 'a` and the default `u8`. Without a `<` nothing is read and `g` stays as it was.
void Parser::generics(Cursor& c, Generics& g) {
  if (!c.is_punct('<')) return;
  c.next();
  while (!c.is_punct('>')) {
    GenericParam p;
    const Token* attrs_start = c.pos();
    outer_attrs(c);
    p.attrs = TokenSlice(attrs_start, c.pos());
    const Token* name_start = c.pos();
    if (c.is_lifetime()) {
      p.kind = ParamKind::Lifetime;
      lifetime(c);
      p.name = TokenSlice(name_start, c.pos());
      if (c.is_punct(':')) {
        p.colon = &c.next();
        const Token* b = c.pos();
        bounds(c, true);
        p.bounds = TokenSlice(b, c.pos());
      }
    } else if (c.is_ident("const")) {
      p.kind = ParamKind::Const;
      p.const_kw = &c.next();
      const Token* n = name(c);
      p.name = TokenSlice(n, n + 1);
      if (!c.is_punct(':')) expected("`:`", c);
      p.colon = &c.next();
      const Token* t = c.pos();
      type(c);
      p.const_ty = TokenSlice(t, c.pos());
      if (c.eat_punct('=')) {
        const Token* d = c.pos();
        const_arg(c);
        p.default_value = TokenSlice(d, c.pos());
      }
    } else {
      p.kind = ParamKind::Type;
      const Token* n = name(c);
      p.name = TokenSlice(n, n + 1);
      if (c.is_punct(':') && !c.is_path_sep()) {
        p.colon = &c.next();
        const Token* b = c.pos();
        bounds(c, false);
        p.bounds = TokenSlice(b, c.pos());
      }
      if (c.eat_punct('=')) {
        const Token* d = c.pos();
        type(c);
        p.default_value = TokenSlice(d, c.pos());
      }
    }
    g.params.push_back(p);
    if (!c.eat_punct(',')) break;
  }
  expect_punct(c, '>');
}

// `predicates` gets one slice for each condition without its comma, and `where_clause` the whole
// run from `where` on, a trailing comma included. For `where T: Clone, 'a: 'b {` that is two
// predicates, with the brace left to the caller.
void Parser::where_clause(Cursor& c, Generics& g) {
  if (!c.is_ident("where")) return;
  const Token* start = c.pos();
  c.next();
  while (!c.done() && !c.is_group(Delimiter::Brace) && !c.is_punct(';')) {
    const Token* p = c.pos();
    if (c.is_lifetime()) {
      lifetime(c);
      expect_punct(c, ':');
      bounds(c, true);
    } else {
      if (c.is_ident("for")) for_lifetimes(c);
      type(c, false);
      expect_punct(c, ':');
      bounds(c, false);
    }
    g.predicates.emplace_back(p, c.pos());
    if (!c.eat_punct(',')) break;
  }
  // Set for a bare `where` too, so the clause can be present with no predicates.
  g.where_clause = TokenSlice(start, c.pos());
}

}  // namespace quorvel::parser::detail
