// Expressions, parsed to find where they end.
#include "parser_impl.h"

namespace quorvel::parser::detail {

// ---- Expressions ---------------------------------------------------------
// Expressions stand in discriminants, array lengths and attribute values.
// They are parsed to find where they end; blocks and macro arguments are
// taken whole.

bool Parser::at_expr_end(const Cursor& c) const {
  return c.done() || c.is_punct(',') || c.is_punct(';') ||
         (c.is_pair('=', '>'));
}

// The caller has already stepped over the group, so this reads its own copy of the cursor to the
// end. An empty list and a trailing comma pass, as the loop tests for the end before each
// expression.
void Parser::expr_list(Cursor c) {
  while (!c.done()) {
    expr(c);
    if (c.done()) break;
    if (c.is_punct(';')) {
      // `[value; count]`
      c.next();
      expr(c);
      expect_end(c, "in array expression");
      return;
    }
    expect_punct(c, ',');
  }
}

// Stops in front of the end marker, which the caller steps over with `next()`. The marker is
// `stop_ident` if that is not empty, otherwise `stop`. A group is a single step, so a `|` or `=`
// inside one is not seen.
void Parser::skip_pattern_until(Cursor& c, Str stop_ident, char stop) {
  // Patterns need no checking here: they hold no `,` outside groups, and
  // end at `in`, `=` or `|`.
  while (!c.done()) {
    if (!stop_ident.empty() && c.is_ident(stop_ident)) return;
    if (stop != 0 && c.is_punct(stop)) {
      if (stop != '=') return;
      // `..=` and `==`, `<=`, `>=`, `!=` are not the binding `=`.
      if (!c.is_punct('=', 1)) return;
    }
    const Token& t = c.next();
    // In `0..=9 = x` the second `.` is joint with the `=` after it, so both are passed here and
    // the search goes on to the `=` before `x`.
    if (stop == '=' && t.joint() &&
        (t.is_punct('.') || t.is_punct('<') || t.is_punct('>') ||
         t.is_punct('!')) &&
        c.is_punct('=')) {
      c.next();
    }
  }
  if (stop_ident.empty()) expected_punct(stop, c);
  expected(concat({"`", stop_ident, "`"}), c);
}

// Reads one operator and says whether there was one; on false the cursor has not moved. Which
// operator it was is not reported, because expr applies no precedence.
bool Parser::binary_op(Cursor& c) {
  if (c.done() || c.peek()->kind != TokenKind::Punct) return false;
  const Token& t = *c.peek();
  if (t.is_punct(',') || t.is_punct(';') || t.is_punct('#') ||
      t.is_punct('$') || t.is_punct('?') || t.is_punct('\'') ||
      t.is_punct('@') || t.is_punct('~') || c.is_pair('=', '>')) {
    return false;
  }
  if (t.is_punct(':') || t.is_punct('!')) {
    // `!=` is an operator; a lone `!` or `:` is not.
    if (!(t.is_punct('!') && c.is_pair('!', '='))) return false;
  }
  // A multi-character operator is a run of joint punctuation.
  while (c.peek() != nullptr && c.peek()->kind == TokenKind::Punct) {
    const Token& p = c.next();
    if (!p.joint() || c.done() || c.peek()->kind != TokenKind::Punct ||
        c.is_punct(',') || c.is_punct(';') || c.is_punct('\'') ||
        c.is_punct('#')) {
      break;
    }
    // `- -x`, `* &x` and the like: stop before a prefix operator that is
    // not part of a compound operator.
    if ((p.is_punct('+') || p.is_punct('*') || p.is_punct('/') ||
         p.is_punct('%') || p.is_punct('^')) &&
        !c.is_punct('=')) {
      // `a *-b` ends up here with the `*` taken, and the `-` is left to unary_expr; in `a *= b`
      // the `=` keeps the run going.
      break;
    }
  }
  return true;
}

// Reads operands and operators from left to right without precedence, since just the end matters:
// `1 + 2 * 3` is one operand and two turns of the loop. `no_struct` is set where a `{` after a
// path opens a body, as in an `if` condition, and not a struct expression.
void Parser::expr(Cursor& c, bool no_struct) {
  DepthGuard guard(budget_);
  if (c.is_pair('.', '.')) {
    // A range with no start.
    c.next();
    c.next();
    c.eat_punct('=');
    if (!at_expr_end(c)) unary_expr(c, no_struct);
    return;
  }
  unary_expr(c, no_struct);
  while (!at_expr_end(c)) {
    if (c.eat_ident("as")) {
      // No `+` is allowed in the type, so that in `x as u8 + 1` the `+` is left for binary_op and
      // not read as the start of more bounds.
      type(c, false);
      continue;
    }
    // Tested before binary_op, which moves past the dots. A range may lack its end: `(1..)` stops
    // at the end of the group, and `for i in 0.. { }` at the brace of the body.
    bool range = c.is_pair('.', '.');
    if (!binary_op(c)) break;
    if (range && at_expr_end(c)) break;
    if (range && c.is_group(Delimiter::Brace) && no_struct) break;
    unary_expr(c, no_struct);
  }
}

void Parser::unary_expr(Cursor& c, bool no_struct) {
  DepthGuard guard(budget_);
  while (c.is_punct('-') || c.is_punct('!') || c.is_punct('*') ||
         c.is_punct('&')) {
    const Token& op = c.next();
    if (op.is_punct('&')) {
      // `raw` is part of the operator just when `const` or `mut` follows; in `&raw + 1` it is an
      // ordinary operand and stays for primary_expr.
      if (c.is_ident("raw") &&
          (c.is_ident("const", 1) || c.is_ident("mut", 1))) {
        c.next();
      }
      c.eat_ident("mut");
      c.eat_ident("const");
    }
  }
  primary_expr(c, no_struct);
  // Postfix operators.
  while (!c.done()) {
    // `a.b(c)[0]?` takes four turns: the member, the call, the index and the `?`. A `..` is not a
    // member access and is left to expr as a range.
    if (c.is_punct('?')) {
      c.next();
    } else if (c.is_punct('.') && !c.is_pair('.', '.')) {
      c.next();
      if (c.done()) expected("field or method", c);
      const Token& member = c.next();
      if (member.is_literal()) continue;  // tuple index
      if (!member.is_ident())
        fail(concat(
            {"expected field or method, found `", describe(member), "`"}));
      if (c.is_path_sep() && c.is_punct('<', 2)) {
        c.next();
        c.next();
        generic_args(c);
      }
    } else if (c.is_group(Delimiter::Parenthesis)) {
      expr_list(Cursor(contents(c.next())));
    } else if (c.is_group(Delimiter::Bracket)) {
      Cursor inner(contents(c.next()));
      expr(inner);
      expect_end(inner, "in index expression");
    } else {
      break;
    }
  }
}

void Parser::primary_expr(Cursor& c, bool no_struct) {
  // Labels recurse here.
  DepthGuard guard(budget_);
  if (c.done()) expected("expression", c);
  const Token& t = *c.peek();
  if (t.is_literal() || t.is_ident("true") || t.is_ident("false")) {
    c.next();
    return;
  }
  if (t.is_group(Delimiter::Parenthesis) || t.is_group(Delimiter::Bracket)) {
    c.next();
    expr_list(Cursor(contents(t)));
    return;
  }
  if (t.is_group(Delimiter::Brace) || t.is_group(Delimiter::None)) {
    c.next();
    return;
  }
  if (c.is_lifetime()) {
    // A label: `'a: loop { ... }`.
    lifetime(c);
    expect_punct(c, ':');
    if (!c.is_ident("loop") && !c.is_ident("while") && !c.is_ident("for") &&
        !c.is_group(Delimiter::Brace)) {
      expected("loop or block after label", c);
    }
    primary_expr(c, no_struct);
    return;
  }
  if (t.is_punct('|') || c.is_ident("move") || c.is_ident("async") ||
      c.is_ident("static")) {
    // Closures, async blocks.
    while (c.eat_ident("static") || c.eat_ident("async") ||
           c.eat_ident("move")) {
    }
    if (c.is_group(Delimiter::Brace)) {
      c.next();
      return;
    }
    if (!c.eat_punct('|')) expected("`|`", c);
    // `||` arrives as two `|` characters, so both tests succeed and there are no parameters to
    // skip; with `|x| x` the second test fails and the pattern is skipped up to the closing `|`.
    if (!c.eat_punct('|')) {
      skip_pattern_until(c, "", '|');
      c.next();
    }
    if (c.is_pair('-', '>')) {
      c.next();
      c.next();
      type(c, false);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      c.next();
      return;
    }
    expr(c, no_struct);
    return;
  }
  if (t.is_punct('<')) {
    qualified_self(c);
    return;
  }
  if (t.is_ident("unsafe") || t.is_ident("const") || t.is_ident("loop") ||
      t.is_ident("try")) {
    c.next();
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("if") || t.is_ident("while")) {
    // An `else if` chain is read in a loop, at any length.
    const bool is_if = t.is_ident("if");
    for (;;) {
      c.next();  // `if` or `while`
      if (c.eat_ident("let")) {
        skip_pattern_until(c, "", '=');
        c.next();
      }
      expr(c, true);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      c.next();
      // `while` leaves after its block, as does an `if` without `else`. For `else if` the cursor
      // stands on the `if`, which the top of the loop steps over.
      if (!is_if || !c.eat_ident("else")) return;
      if (!c.is_ident("if")) break;
    }
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("match")) {
    c.next();
    expr(c, true);
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("for")) {
    c.next();
    skip_pattern_until(c, "in", 0);
    c.next();
    expr(c, true);
    if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
    c.next();
    return;
  }
  if (t.is_ident("return") || t.is_ident("break") || t.is_ident("yield") ||
      t.is_ident("become")) {
    c.next();
    if (c.is_lifetime()) lifetime(c);
    if (!at_expr_end(c)) expr(c, no_struct);
    return;
  }
  if (t.is_ident("continue")) {
    c.next();
    if (c.is_lifetime()) lifetime(c);
    return;
  }
  if (t.is_ident() || c.is_path_sep()) {
    if (t.is_ident() && is_keyword(t) && !is_path_keyword(t) &&
        !t.is_ident("true") && !t.is_ident("false")) {
      expected("expression", c);
    }
    path(c, true);
    // `vec![1, 2]` goes on with the `!` and one group, hence two steps. In `a != b` the `!`
    // belongs to the operator and is left to binary_op.
    if (c.is_punct('!') && !c.is_pair('!', '=') && c.peek(1) != nullptr &&
        c.peek(1)->is_group() && !c.peek(1)->is_group(Delimiter::None)) {
      c.next();
      c.next();
      return;
    }
    // Under `no_struct`, as in `if x { }`, the brace stays for the caller, which requires it as
    // the body.
    if (!no_struct && c.is_group(Delimiter::Brace)) {
      // A struct expression; its fields are taken whole.
      c.next();
    }
    return;
  }
  expected("expression", c);
}

}  // namespace quorvel::parser::detail
