#include "scan.h"

#include <array>

namespace quorvel::scan {

namespace {

// Words that cannot name a macro, so `if !x { ... }` is not an invocation.
constexpr std::array<std::string_view, 40> kKeywords = {
    "as",     "async",  "await", "break",  "const",  "continue", "crate",
    "dyn",    "else",   "enum",  "extern", "false",  "fn",       "for",
    "if",     "impl",   "in",    "let",    "loop",   "match",    "mod",
    "move",   "mut",    "pub",   "ref",    "return", "self",     "Self",
    "static", "struct", "super", "trait",  "true",   "type",     "union",
    "unsafe", "use",    "where", "while",  "yield"};

bool is_keyword(const Token& t) {
  if (!t.is_ident() || t.raw) return false;
  for (std::string_view k : kKeywords) {
    if (std::string_view(t.text) == k) return true;
  }
  return false;
}

// One level of nesting while walking: a group's contents or the file.
struct Level {
  const Token* end = nullptr;
  // The first outer attribute or visibility token of the run that may lead
  // to an item; null when the last sibling broke the run.
  const Token* run_start = nullptr;
  // The previous sibling, or null at the start of the group.
  const Token* prev = nullptr;
};

const Token* after(const Token* t) { return t + t->size; }

// The sibling after `t`, or null at the end of its group.
const Token* sibling(const Token* t, const Token* end) {
  const Token* n = after(t);
  return n == end ? nullptr : n;
}

bool is_item_keyword(const Token* t, const Token* end, ItemKind& kind) {
  const Token* name = sibling(t, end);
  if (name == nullptr || !name->is_ident()) return false;
  if (t->is_ident("struct")) {
    kind = ItemKind::Struct;
    return true;
  }
  if (t->is_ident("enum")) {
    kind = ItemKind::Enum;
    return true;
  }
  // `union` is a keyword only before a name and a declaration.
  if (t->is_ident("union") && !is_keyword(*name)) {
    const Token* n = sibling(name, end);
    if (n != nullptr && (n->is_punct('<') || n->is_group(Delimiter::Brace) ||
                         n->is_ident("where"))) {
      kind = ItemKind::Union;
      return true;
    }
  }
  return false;
}

// The end of a declaration whose name is `name`: after the first brace
// group or `;` outside the angle brackets of its generics and where clause.
const Token* declaration_end(const Token* name, const Token* end) {
  int angles = 0;
  const Token* prev = name;
  for (const Token* s = after(name); s != end; s = after(s)) {
    if (s->is_punct('<')) {
      ++angles;
    } else if (s->is_punct('>')) {
      bool arrow =
          (prev->is_punct('-') || prev->is_punct('=')) && prev->joint();
      if (!arrow && angles > 0) --angles;
    } else if (angles == 0 && s->is_group(Delimiter::Brace)) {
      return after(s);
    } else if (angles == 0 && s->is_punct(';')) {
      return after(s);
    }
    prev = s;
  }
  return end;
}

FoundItem make_item(ItemKind kind, const Token* start, const Token* keyword,
                    const Token* end) {
  FoundItem item;
  item.kind = kind;
  item.keyword = keyword;
  item.name = after(keyword);
  item.tokens = TokenSlice(start, declaration_end(item.name, end));
  for (const Token* p = start; p != keyword; p = after(p)) {
    const Token* group = sibling(p, keyword);
    if (p->is_punct('#') && group != nullptr &&
        group->is_group(Delimiter::Bracket)) {
      item.attrs.emplace_back(p, after(group));
      p = group;
    }
  }
  return item;
}

// The last identifier of a path, or null.
const Token* last_ident(TokenSlice path) {
  const Token* name = nullptr;
  for (const Token& t : path) {
    if (t.is_ident()) name = &t;
  }
  return name;
}

// Whether `s` is a path: identifiers and `::`, at least one identifier.
bool is_path(TokenSlice s) {
  for (const Token& t : s) {
    if (!t.is_ident() && !t.is_punct(':')) return false;
  }
  return last_ident(s) != nullptr;
}

}  // namespace

std::vector<FoundItem> find_items(TokenSlice source) {
  std::vector<FoundItem> items;
  std::vector<Level> levels{Level{source.last()}};
  const Token* t = source.first();
  while (t != source.last()) {
    while (t == levels.back().end) levels.pop_back();
    Level& level = levels.back();
    const Token* end = level.end;
    const Token* next = sibling(t, end);

    // Attributes: outer ones may lead to an item, inner ones never do.
    if (t->is_punct('#') && next != nullptr) {
      const Token* group = next->is_punct('!') ? sibling(next, end) : next;
      if (group != nullptr && group->is_group(Delimiter::Bracket)) {
        if (group != next) {
          level.run_start = nullptr;
        } else if (level.run_start == nullptr) {
          level.run_start = t;
        }
        level.prev = group;
        t = after(group);
        continue;
      }
    }
    // Visibility, with its restriction.
    if (t->is_ident("pub")) {
      if (level.run_start == nullptr) level.run_start = t;
      level.prev = t;
      t = after(t);
      if (next != nullptr && next->is_group(Delimiter::Parenthesis)) {
        level.prev = next;
        t = after(next);
      }
      continue;
    }
    ItemKind kind;
    if (is_item_keyword(t, end, kind)) {
      const Token* start = level.run_start ? level.run_start : t;
      items.push_back(make_item(kind, start, t, end));
      level.run_start = nullptr;
      // Go on after the name, so declarations nested in the body (in array
      // lengths, discriminants) are found too.
      level.prev = next;
      t = after(next);
      continue;
    }
    level.run_start = nullptr;
    // Macro invocations `path!(...)` and definitions `macro_rules! m {...}`:
    // their bodies are not Rust items.
    if (t->is_punct('!') && level.prev != nullptr && level.prev->is_ident() &&
        !is_keyword(*level.prev) && next != nullptr) {
      const Token* body = next;
      if (next->is_ident() && level.prev->is_ident("macro_rules")) {
        body = sibling(next, end);
      }
      if (body != nullptr && body->is_group()) {
        level.prev = body;
        t = after(body);
        continue;
      }
    }
    // Declarative macros 2.0, `macro m(...) { ... }` and `macro m { ... }`:
    // their bodies are not Rust items either.
    if (t->is_ident("macro") && next != nullptr && next->is_ident()) {
      const Token* body = sibling(next, end);
      if (body != nullptr && body->is_group(Delimiter::Parenthesis)) {
        body = sibling(body, end);
      }
      if (body != nullptr && body->is_group(Delimiter::Brace)) {
        level.prev = body;
        t = after(body);
        continue;
      }
    }
    level.prev = t;
    if (t->is_group()) {
      levels.push_back(Level{after(t)});
      ++t;
    } else {
      t = after(t);
    }
  }
  return items;
}

std::vector<MacroUse> macro_uses(const FoundItem& item) {
  std::vector<MacroUse> uses;
  for (std::size_t i = 0; i < item.attrs.size(); ++i) {
    const Token& bracket = *after(item.attrs[i].first());
    TokenSlice inside = contents(bracket);
    const Token* p = inside.first();
    while (p != inside.last() && (p->is_ident() || p->is_punct(':'))) ++p;
    TokenSlice path(inside.first(), p);
    const Token* name = last_ident(path);
    if (name == nullptr) continue;
    bool is_derive = name->text == "derive" && p != inside.last() &&
                     p->is_group(Delimiter::Parenthesis) &&
                     after(p) == inside.last();
    if (!is_derive) {
      uses.push_back(MacroUse{i, path, name->text, false});
      continue;
    }
    // `derive(A, b::C, ...)`: each comma-separated path.
    TokenSlice list = contents(*p);
    const Token* entry = list.first();
    for (const Token* q = list.first();; q = after(q)) {
      if (q == list.last() || q->is_punct(',')) {
        TokenSlice derive_path(entry, q);
        if (is_path(derive_path)) {
          uses.push_back(
              MacroUse{i, derive_path, last_ident(derive_path)->text, true});
        }
        if (q == list.last()) break;
        entry = after(q);
      }
    }
  }
  return uses;
}

TokenStream without_attr(const FoundItem& item, std::size_t attr) {
  TokenStream out;
  Builder b(out);
  const TokenSlice& skipped = item.attrs[attr];
  b.copy(TokenSlice(item.tokens.first(), skipped.first()));
  b.copy(TokenSlice(skipped.last(), item.tokens.last()));
  return out;
}

std::string_view kind_word(ItemKind kind) {
  switch (kind) {
    case ItemKind::Struct:
      return "struct";
    case ItemKind::Enum:
      return "enum";
    case ItemKind::Union:
      return "union";
  }
  return "item";
}

}  // namespace quorvel::scan
