#include "parser.h"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <utility>

#include "failure.h"
#include "optimize.h"
#include "parser_impl.h"
#include "stack_thread.h"
#include "str.h"

namespace quorvel::parser {

namespace detail {

void fail(Text text) { throw ParseError{std::move(text)}; }

// Keywords of every edition; the edition-dependent ones (`async`, `dyn`,
// `try`, `gen`) are names in older editions and accepted as such. In byte
// order, so that the keywords of one first letter stand together: the
// parser asks about most identifiers it meets, and compares each with those
// of its first letter alone.
constexpr Str kKeywords[] = {
    "Self",  "as",     "break",  "const",  "continue", "crate",  "else",
    "enum",  "extern", "false",  "fn",     "for",      "if",     "impl",
    "in",    "let",    "loop",   "match",  "mod",      "move",   "mut",
    "pub",   "ref",    "return", "self",   "static",   "struct", "super",
    "trait", "true",   "type",   "unsafe", "use",      "where",  "while"};

// For each first byte, the keywords [begin, end) that start with it.
constexpr struct KeywordIndex {
  unsigned char begin[128] = {};
  unsigned char end[128] = {};
  constexpr KeywordIndex() {
    for (std::size_t i = sizeof kKeywords / sizeof kKeywords[0]; i-- > 0;) {
      auto c = static_cast<unsigned char>(kKeywords[i][0]);
      begin[c] = static_cast<unsigned char>(i);
      if (end[c] == 0) end[c] = static_cast<unsigned char>(i + 1);
    }
  }
} kKeywordIndex;

bool is_keyword(const Token& t) {
  if (!t.is_ident() || t.raw || t.text.empty()) return false;
  auto c = static_cast<unsigned char>(t.text[0]);
  if (c >= 128) return false;
  for (std::size_t i = kKeywordIndex.begin[c]; i < kKeywordIndex.end[c]; ++i) {
    if (t.text == kKeywords[i]) return true;
  }
  return false;
}

bool Cursor::is_ident(Str name, int k) const {
  const Token* t = peek(k);
  return t != nullptr && t->is_ident(name);
}

bool Cursor::eat_ident(Str name) {
  if (!is_ident(name)) return false;
  next();
  return true;
}

const Token* Cursor::peek_ahead(int k) const {
  const Token* p = at_;
  for (int i = 0; i < k && p != end_; ++i) p += p->size;
  return p == end_ ? nullptr : p;
}

bool Cursor::is_lifetime(int k) const {
  const Token* t = peek(k);
  if (t == nullptr) return false;
  if (t->is_punct('\'')) {
    const Token* n = peek(k + 1);
    return t->joint() && n != nullptr && n->is_ident();
  }
  // A lifetime passed through a macro fragment.
  if (t->is_group(Delimiter::None)) {
    Cursor inner(contents(*t));
    return inner.is_lifetime() && inner.peek(2) == nullptr;
  }
  return false;
}

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
Text found(const Cursor& c) {
  if (c.done()) return Text("end of input");
  return concat({"`", describe(*c.peek()), "`"});
}

void expected(Str what, const Cursor& c) {
  fail(concat({"expected ", what, ", found ", found(c)}));
}

void expected_punct(char ch, const Cursor& c) {
  const char quoted[] = {'`', ch, '`'};
  expected(Str(quoted, 3), c);
}

void unexpected(const Cursor& c, Str context) {
  fail(concat({"unexpected token ", found(c), " ", context}));
}

QUORVEL_OPTIMIZE_LIGHTLY_END

void Parser::named_fields(const Token& group, Fields& f) {
  f.kind = FieldsKind::Named;
  Cursor c(contents(group));
  while (!c.done()) {
    Field field;
    field.attrs = outer_attrs(c);
    field.vis = visibility(c);
    c.eat_ident("unsafe");
    field.name = name(c);
    if (!c.is_punct(':') || c.is_path_sep()) expected("`:`", c);
    c.next();
    const Token* t = c.pos();
    type(c);
    field.ty = TokenSlice(t, c.pos());
    if (c.is_punct('=')) {
      // A default field value.
      c.next();
      expr(c);
    }
    f.list.push_back(std::move(field));
    if (c.done()) break;
    expect_punct(c, ',');
  }
}

void Parser::tuple_fields(const Token& group, Fields& f) {
  f.kind = FieldsKind::Unnamed;
  Cursor c(contents(group));
  while (!c.done()) {
    Field field;
    field.attrs = outer_attrs(c);
    field.vis = visibility(c);
    const Token* t = c.pos();
    type(c);
    field.ty = TokenSlice(t, c.pos());
    f.list.push_back(std::move(field));
    if (c.done()) break;
    expect_punct(c, ',');
  }
}

void Parser::variants(const Token& group, List<Variant>& out) {
  Cursor c(contents(group));
  while (!c.done()) {
    Variant v;
    v.attrs = outer_attrs(c);
    v.vis = visibility(c);
    v.name = name(c);
    if (c.is_group(Delimiter::Brace)) {
      named_fields(c.next(), v.fields);
    } else if (c.is_group(Delimiter::Parenthesis)) {
      tuple_fields(c.next(), v.fields);
    }
    if (c.eat_punct('=')) {
      const Token* d = c.pos();
      expr(c);
      v.discriminant = TokenSlice(d, c.pos());
    }
    out.push_back(std::move(v));
    if (c.done()) break;
    expect_punct(c, ',');
  }
}

Item Parser::item(Cursor& c, bool struct_only) {
  Item it;
  it.attrs = outer_attrs(c);
  it.vis = visibility(c);
  if (c.is_ident("struct")) {
    it.kind = ItemKind::Struct;
  } else if (!struct_only && c.is_ident("enum")) {
    it.kind = ItemKind::Enum;
  } else if (!struct_only && c.is_ident("union") && c.peek(1) != nullptr &&
             c.peek(1)->is_ident()) {
    it.kind = ItemKind::Union;
  } else {
    expected(struct_only ? "`struct`" : "`struct`, `enum` or `union`", c);
  }
  c.next();
  it.name = name(c);
  generics(c, it.generics);
  switch (it.kind) {
    case ItemKind::Struct:
      if (c.is_group(Delimiter::Parenthesis)) {
        tuple_fields(c.next(), it.fields);
        where_clause(c, it.generics);
        expect_punct(c, ';');
      } else {
        where_clause(c, it.generics);
        if (c.is_group(Delimiter::Brace)) {
          named_fields(c.next(), it.fields);
        } else if (c.eat_punct(';')) {
          it.fields.kind = FieldsKind::Unit;
        } else {
          expected("`{`, `(` or `;`", c);
        }
      }
      break;
    case ItemKind::Enum:
      where_clause(c, it.generics);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      variants(c.next(), it.variants);
      break;
    case ItemKind::Union:
      where_clause(c, it.generics);
      if (!c.is_group(Delimiter::Brace)) expected("`{`", c);
      named_fields(c.next(), it.fields);
      break;
  }
  expect_end(c, "after the item");
  return it;
}

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace {

constexpr Str kTooDeep = "declaration nested too deeply";

// Parses on the calling thread's stack, within `stack_bytes` of it.
Parsed<Item> parse_here(TokenSlice input, bool struct_only,
                        std::size_t stack_bytes) {
  try {
    Cursor c(input);
    // An item passed through an `$item:item` fragment.
    if (c.is_group(Delimiter::None) && c.peek(1) == nullptr) {
      c = Cursor(contents(*c.peek()));
    }
    Parser p(stack_bytes);
    return Parsed<Item>::ok(p.item(c, struct_only));
  } catch (ParseError& e) {
    return Parsed<Item>::error(std::move(e.text));
  }
}

// A parse run on a thread of its own, and what came of it.
struct DeepParse {
  TokenSlice input;
  bool struct_only;
  std::size_t stack_bytes;
  // The parse's result; the error kTooDeep when it ran out of even this
  // stack.
  Parsed<Item> result = Parsed<Item>::error(Text(kTooDeep));
  std::exception_ptr fault = nullptr;
};

[[gnu::cold]] void deep_parse(void* context) noexcept {
  DeepParse& job = *static_cast<DeepParse*>(context);
  try {
    job.result = parse_here(job.input, job.struct_only, job.stack_bytes);
  } catch (const StackBudgetExceeded&) {
    // `result` stays kTooDeep.
  } catch (...) {
    job.fault = std::current_exception();
  }
}

// Stack below the parse's own frames on its thread: for the frames between
// two guarded calls, the unwinding of an error and the allocator.
constexpr std::size_t kStackReserve = std::size_t{256} << 10;
// The largest stack a deep parse asks for.
constexpr std::size_t kMaxDeepStack =
    sizeof(void*) >= 8 ? std::size_t{1} << 30 : std::size_t{256} << 20;

// The stack for a parse of `input` that ran out of its budget having used
// `used` bytes at `depth` nested guarded calls. Each guarded call reads a
// token or calls at most two more before it does, so the input nests no
// deeper than three calls per token; the stack is sized for that at four
// times the cost per call measured, which leaves room for levels that cost
// more than the ones measured. It is reserved, not committed: the parse
// touches only what it uses.
std::size_t deep_stack_size(TokenSlice input, std::size_t used,
                            std::size_t depth) {
  std::size_t per_call = used / (depth == 0 ? 1 : depth) + 1;
  std::size_t calls = 3 * (input.token_count() + 1);
  std::size_t size = kMaxDeepStack;
  if (calls <= (kMaxDeepStack - 2 * kStackReserve) / (4 * per_call)) {
    size = 4 * per_call * calls + 2 * kStackReserve;
  }
  // Whole 64 KiB units, as some systems want whole pages.
  return (size + 0xFFFF) & ~std::size_t{0xFFFF};
}

// Parses `input` again, on a thread of its own with a stack sized for it,
// after a parse on the caller's stack used `used` bytes of it at `depth`
// nested guarded calls and ran out of its budget.
[[gnu::cold]] Parsed<Item> parse_deep(TokenSlice input, bool struct_only,
                                      std::size_t used, std::size_t depth) {
  std::size_t stack_size = deep_stack_size(input, used, depth);
  DeepParse job{input, struct_only, stack_size - kStackReserve};
  if (!run_on_new_thread(stack_size, deep_parse, &job)) {
    char text[128];
    std::snprintf(text, sizeof text,
                  "%.*s: no thread could be started with the %zu MiB of "
                  "stack it needs",
                  static_cast<int>(kTooDeep.size()), kTooDeep.data(),
                  stack_size >> 20);
    return Parsed<Item>::error(Text(text));
  }
  if (job.fault) std::rethrow_exception(job.fault);
  return std::move(job.result);
}

// Parses on the calling thread within kStackBudget; a declaration nested
// deeper than that is parsed again, once, on a thread of its own.
Parsed<Item> run(TokenSlice input, bool struct_only) {
  try {
    return parse_here(input, struct_only, kStackBudget);
  } catch (const StackBudgetExceeded& e) {
    return parse_deep(input, struct_only, e.used, e.depth);
  }
}

}  // namespace

}  // namespace detail

Text describe(const Token& t) {
  switch (t.kind) {
    case TokenKind::Ident:
      return printed(t);
    case TokenKind::Punct:
      return Text(t.text);
    case TokenKind::Literal:
      return literal_source_text(t);
    case TokenKind::Group:
      break;
  }
  switch (t.delimiter) {
    case Delimiter::Parenthesis:
      return Text("(");
    case Delimiter::Bracket:
      return Text("[");
    case Delimiter::Brace:
      return Text("{");
    case Delimiter::None:
      break;
  }
  return Text("invisible group");
}

Parsed<Item> parse_item(TokenSlice input) { return detail::run(input, false); }

Parsed<Item> parse_struct(TokenSlice input) { return detail::run(input, true); }

Parsed<Item> parse_item_on_this_stack(TokenSlice input,
                                      std::size_t stack_bytes) {
  try {
    return detail::parse_here(input, false, stack_bytes);
  } catch (const detail::StackBudgetExceeded&) {
    return Parsed<Item>::error(Text(detail::kTooDeep));
  }
}

}  // namespace quorvel::parser

namespace quorvel {

Item parse_item_or_stop(TokenSlice input, Str parse_failure_text) {
  Parsed<Item> parsed = parser::parse_item(input);
  if (!parsed.has_value()) stop(wrap_error(parse_failure_text, parsed.error()));
  return std::move(parsed.value());
}

}  // namespace quorvel

QUORVEL_OPTIMIZE_LIGHTLY_END
