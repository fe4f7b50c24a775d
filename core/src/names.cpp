/*
 * Records the identifiers of an item in one pass, then answers from that record which names
 * generated code may use. The constructors first fill the byte filter `first_`, because the `add`
 * functions consult it through `wanted`; `collect` then gathers entries and `finish` merges and
 * indexes them, which must come before any lookup. The queries mask the merged `seen` bits of one
 * name, and the naming functions keep the base or probe numbered candidates. `IdentWalk` supplies
 * the scope decisions both for the header tokens and for `resolves`.
 */
#include "names.h"

#include <cstring>

#include "optimize.h"

namespace quorvel::names {

namespace {

// FNV-1a over the text, the kind mixed in.
std::uint32_t hash(Str text, bool lifetime) {
  // The two kinds start from different states, so `a` and `'a` usually probe from different slots;
  // lookups still compare the flag itself.
  std::uint32_t h = lifetime ? 0x811C9DC5u ^ 0x27u : 0x811C9DC5u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  return h;
}

}  // namespace

// The walk reads bounds and where clauses, and the few field types that hold
// a name asked about: a small part of an item. The queries run a few times
// per item.
QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
const Token* IdentWalk::next(bool& lifetime, bool& resolved) {
  while (at_ != end_) {
    // A loop, since several groups can end at the same token, as after `((A))`. Leaving a group
    // restores the `<` count of the level around it and forgets the previous tokens, which lay
    // inside the group.
    while (!open_.empty() && at_ == open_.back().end) {
      angles_ = open_.back().angles;
      open_.pop_back();
      prev_ = prev2_ = nullptr;
    }
    const Token* t = at_++;
    if (t->is_group()) {
      open_.push_back(Level{t + t->size, angles_});
      angles_ = 0;
      prev_ = prev2_ = nullptr;
      continue;
    }
    const Token* before = prev_;
    const Token* before2 = prev2_;
    prev2_ = prev_;
    prev_ = t;
    if (t->is_punct('<')) {
      ++angles_;
    } else if (t->is_punct('>')) {
      // The `>` of `Fn() -> T` closes nothing; counting it would end the argument list early and
      // make a later `D = u8` look resolved.
      bool arrow =
          before != nullptr && before->is_punct('-') && before->joint();
      if (!arrow && angles_ > 0) --angles_;
    }
    if (!t->is_ident()) continue;
    lifetime = before != nullptr && before->is_punct('\'');
    resolved = true;
    if (lifetime) return t;
    bool path_sep = before != nullptr && before->is_punct(':') &&
                    before2 != nullptr && before2->is_punct(':') &&
                    before2->joint();
    bool member = before != nullptr && before->is_punct('.');
    if (path_sep || member) {
      resolved = false;
      return t;
    }
    // `Tr<x = u8>` and `Tr<x: Copy>`, but not `x == y`, `x => y`, `x::y`.
    const Token* level_end = open_.empty() ? end_ : open_.back().end;
    // Lookahead stops at the end of the innermost group, so a token behind the closing delimiter
    // is not taken for the identifier's successor.
    const Token* after = at_ != level_end ? at_ : nullptr;
    if (angles_ > 0 && after != nullptr &&
        (after->is_punct('=') || after->is_punct(':'))) {
      const Token* then = after + 1 != level_end ? after + 1 : nullptr;
      bool joined =
          after->joint() && then != nullptr &&
          (after->is_punct('=') ? then->is_punct('=') || then->is_punct('>')
                                : then->is_punct(':'));
      // In `Tr<D: Copy>` the colon stands alone and `D` is unresolved; in `Tr<m::D>` the colon
      // after `m` is joined to another, so `m` stays resolved.
      if (!joined) resolved = false;
    }
    return t;
  }
  return nullptr;
}

bool has_own_param(const Item& item) {
  for (const GenericParam& p : item.generics.params) {
    if (p.kind != ParamKind::Lifetime && p.name.first()->is_ident() &&
        p.name.first()->text == item.name->text) {
      return true;
    }
  }
  return false;
}

QUORVEL_OPTIMIZE_LIGHTLY_END

bool resolves(TokenSlice trees, Str name) {
  // Most trees do not hold the name at all.
  bool held = false;
  // The flat scan reaches nested tokens too, so a miss is final. A hit may still be a lifetime or
  // a later path segment, which only the walk can tell.
  for (const Token* t = trees.first(); t != trees.last() && !held; ++t) {
    held = t->is_ident() && t->text == name;
  }
  if (!held) return false;
  IdentWalk walk(trees);
  bool lifetime = false;
  bool resolved = false;
  while (const Token* t = walk.next(lifetime, resolved)) {
    if (resolved && !lifetime && t->text == name) return true;
  }
  return false;
}

bool has_lifetime(TokenSlice trees, Str name) {
  bool after_quote = false;
  for (const Token* t = trees.first(); t != trees.last(); ++t) {
    if (after_quote && t->is_ident() && t->text == name) return true;
    after_quote = t->is_punct('\'');
  }
  return false;
}

Names::Names(const Item& item, View<Str> only) : only_(only) {
  if (only.empty()) want_all();
  for (Str name : only) {
    first_[static_cast<unsigned char>(name[0])] = true;
  }
  collect(&item, nullptr);
}

Names::Names(const Item& item, char first) {
  first_[static_cast<unsigned char>(first)] = true;
  for (const Variant& v : item.variants) {
    if (v.fields.kind != FieldsKind::Named) continue;
    for (const Field& f : v.fields.list) {
      first_[static_cast<unsigned char>(f.name->text[0])] = true;
    }
  }
  collect(&item, nullptr);
}

Names::Names(const List<Variant>& variants) {
  want_all();
  collect(nullptr, &variants);
}

void Names::want_all() { std::memset(first_, true, sizeof first_); }

void Names::collect(const Item* item, const List<Variant>* variants) {
  // Without this byte `wanted` would drop the item's own `__x` names, and `next_free` could hand
  // one of them out.
  first_[static_cast<unsigned char>('_')] = true;
  if (item != nullptr) add(*item);
  if (variants != nullptr) add(*variants);
  finish();
}

void Names::add(const Item& item) {
  // A tuple or unit struct's name is its constructor's too.
  bool value =
      item.kind == ItemKind::Struct && item.fields.kind != FieldsKind::Named;
  // In `struct a(u8);` a pattern `a` would mean the constructor, so `binds` tests `kOwnValue` but
  // not `kOwnType`.
  add(tree(*item.name), value ? kOwnValue : kOwnType);
  if (has_own_param(item)) own_param_ = item.name->text;
  for (const GenericParam& p : item.generics.params) {
    bool constant = p.kind == ParamKind::Const;
    add(p.name, constant ? kConstParam : kTypeParam);
    add_header(p.bounds);
    add_header(p.const_ty);
    // Defaults count as body, not header, because impl generics are written without them.
    add(p.default_value, kBody);
  }
  add_header(item.generics.where_clause);
  add(item.fields);
  add(item.variants);
}

void Names::add(const Fields& fields) {
  for (const Field& f : fields.list) {
    if (f.name != nullptr) add(tree(*f.name), kMember);
    add(f.ty, kBody);
  }
}

void Names::add(const List<Variant>& variants) {
  for (const Variant& v : variants) {
    add(tree(*v.name), kMember);
    add(v.fields);
    add(v.discriminant, kBody);
  }
}

// A field's or variant's name counts only for what it takes from the fresh
// names, which all begin with `__`.
bool Names::wanted(Str text, Seen seen) const {
  if (!first_[static_cast<unsigned char>(text[0])]) return false;
  if (text.starts_with("__")) return true;
  if (seen == kMember) return false;
  if (only_.empty()) return true;
  for (Str name : only_) {
    if (text == name) return true;
  }
  return false;
}

// Every token of the trees, nested ones included: the tokens are stored
// flat, so a group's contents follow it directly.
void Names::add(TokenSlice trees, Seen seen) {
  bool after_quote = false;
  for (const Token* t = trees.first(); t != trees.last(); ++t) {
    if (t->is_ident() && wanted(t->text, seen)) {
      entries_.push_back(Entry{t->text, after_quote, seen});
    }
    after_quote = t->is_punct('\'');
  }
}

void Names::add_header(TokenSlice trees) {
  if (trees.empty()) return;
  IdentWalk walk(trees);
  bool lifetime = false;
  bool resolved = false;
  while (const Token* t = walk.next(lifetime, resolved)) {
    // For the bound `m::D`, `m` gets `kHeader` and `D` gets `kHeaderPath`: a parameter `D` would
    // not capture it, so `shadows` ignores that bit, while `binds` counts both.
    Seen seen = resolved ? kHeader : kHeaderPath;
    if (wanted(t->text, seen)) {
      entries_.push_back(Entry{t->text, lifetime, seen});
    }
  }
}

void Names::finish() {
  // Sized by the entries before merging: 20 entries need 40 slots and get 64. At least half the
  // slots stay free, which is what ends every probe loop, and even an empty record has a table to
  // search.
  std::size_t size = 16;
  while (size < 2 * entries_.size()) size *= 2;
  table_.assign(size, 0);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    Entry e = entries_[i];
    std::size_t slot = hash(e.text, e.lifetime) & (size - 1);
    for (;; slot = (slot + 1) & (size - 1)) {
      std::size_t at = table_[slot];
      if (at == 0) {
        // Compacts in place: `kept` never exceeds `i`, so no unread entry is overwritten. The slot
        // stores the incremented `kept`, the index plus one.
        entries_[kept++] = e;
        table_[slot] = kept;
        break;
      }
      Entry& known = entries_[at - 1];
      if (known.text == e.text && known.lifetime == e.lifetime) {
        known.seen |= e.seen;
        break;
      }
    }
  }
  entries_.truncate(kept);
}

const Names::Entry* Names::find(Str text, bool lifetime) const {
  std::size_t mask = table_.size() - 1;
  for (std::size_t slot = hash(text, lifetime) & mask;;
       slot = (slot + 1) & mask) {
    std::size_t at = table_[slot];
    if (at == 0) return nullptr;
    const Entry& e = entries_[at - 1];
    if (e.text == text && e.lifetime == lifetime) return &e;
  }
}

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
unsigned char Names::seen(Str text, bool lifetime) const {
  const Entry* e = find(text, lifetime);
  return e == nullptr ? 0 : e->seen;
}

bool Names::binds(Str name, bool generics) const {
  // A const parameter `N` mentioned nowhere else has `seen` 16: it matches the mask only with
  // `generics` set. A recursive enum's name has `kOwnType` and `kBody`, and matches through the
  // latter.
  unsigned char in_scope = kOwnValue | kHeader | kHeaderPath | kBody;
  if (generics) in_scope |= kConstParam;
  return (seen(name, false) & in_scope) != 0;
}

bool Names::shadows(Str name) const {
  return (seen(name, false) &
          (kOwnType | kOwnValue | kTypeParam | kConstParam | kHeader)) != 0;
}

bool Names::shadows_lifetime(Str name) const {
  return (seen(name, true) & (kTypeParam | kHeader)) != 0;
}

bool Names::declares(Str name) const {
  return (seen(name, false) & (kTypeParam | kConstParam)) != 0;
}

// Names filtered out by the constructor look free here, so the prefix must be one it was built
// for. If the item names `__t` and `__t1`, prefix `__t` from index 0 yields `__t2` and leaves
// `next` at 3.
Str Names::next_free(Str prefix, bool lifetime, std::size_t& next,
                     TokenStream& out) const {
  Text name;
  for (;; ++next) {
    name.clear();
    name += prefix;
    if (next > 0) name.append_decimal(next);
    if (find(name, lifetime) == nullptr && name.view() != taken_) break;
  }
  ++next;
  return out.store(name);
}

Str Names::fresh(Str base, bool lifetime, TokenStream& out) const {
  Text prefix = concat({"__", base});
  // Counting restarts at each call and nothing is remembered, so the same base gives the same name
  // again; `Fresh` is the way to distinct ones.
  std::size_t next = 0;
  return next_free(prefix, lifetime, next, out);
}

Str Names::binding(Str base, TokenStream& out, bool generics) const {
  return binds(base, generics) ? fresh(base, false, out) : base;
}

Str Names::header_param(Str base, TokenStream& out) const {
  return shadows(base) ? fresh(base, false, out) : base;
}

Str Names::header_lifetime(Str base, TokenStream& out) const {
  return shadows_lifetime(base) ? fresh(base, true, out) : base;
}

Str Names::nested_param(Str base, TokenStream& out) const {
  return declares(base) ? fresh(base, false, out) : base;
}

Str Names::own_param(TokenStream& out) {
  if (own_param_.empty()) return {};
  // Chosen once, so the declaration and its uses agree. The text lives in the `out` of the first
  // call, which must outlive later uses, and `next_free` avoids the name only from here on.
  if (taken_.empty()) taken_ = fresh(own_param_, false, out);
  return taken_;
}

Str Fresh::operator[](std::size_t n) {
  // Asking for a high `n` first also fills the lower places, so the n-th name does not depend on
  // the order of requests. With prefix `t` and an item naming `t1`, places 0 and 1 hold `t` and
  // `t2`.
  while (found_.size() <= n) {
    Str name = names_.next_free(prefix_, false, next_, out_);
    found_.push_back(name);
  }
  return found_[n];
}

QUORVEL_OPTIMIZE_LIGHTLY_END

}  // namespace quorvel::names
