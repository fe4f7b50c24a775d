// Finds the struct, enum and union declarations of a lexed source file and
// the macros their attributes name.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "syntax.h"
#include "tokens.h"

namespace quorvel::scan {

// One declaration as written: its outer attributes, visibility and the
// declaration itself.
struct FoundItem {
  ItemKind kind = ItemKind::Struct;
  const Token* keyword = nullptr;  // `struct`, `enum` or `union`
  const Token* name = nullptr;
  // The whole item, from its first outer attribute to its closing brace or
  // semicolon. When the declaration has no end in its group (broken input),
  // it runs to the end of the group.
  TokenSlice tokens;
  // Each outer attribute: the `#` and its bracket group.
  std::vector<TokenSlice> attrs;
};

// The keyword of an item kind: `struct`, `enum` or `union`.
std::string_view kind_word(ItemKind kind);

// Every struct, enum and union in `source`, in source order, at any depth:
// in modules, function bodies, impl and trait blocks, block expressions.
// The bodies of macro invocations and macro definitions are not searched.
// Works without recursion, so any nesting depth is fine; the result holds
// pointers into `source`.
std::vector<FoundItem> find_items(TokenSlice source);

// A macro named by an outer attribute of an item.
struct MacroUse {
  std::size_t attr = 0;  // index into FoundItem::attrs
  // The path that names the macro (`EnumDisplay`, `quorvel_macros::X`).
  TokenSlice path;
  // The last segment of the path.
  std::string_view name;
  // Named in a `#[derive(...)]` list; otherwise the attribute's own path.
  bool derive = false;
};

// The macros that the item's outer attributes name, in the order written:
// each path of every `#[derive(...)]`, and the path of every other
// attribute.
std::vector<MacroUse> macro_uses(const FoundItem& item);

// The item's tokens without its outer attribute `attr`, as the host hands
// them to the macro that attribute invokes. Copied tokens keep their spans.
TokenStream without_attr(const FoundItem& item, std::size_t attr);

}  // namespace quorvel::scan
