/*
 * Gathers the names found in an item's tokens into a hash table and answers from it which names
 * are taken and which are still free. Each constructor first marks the wanted first bytes, then
 * collect() walks the item or its variants, and finish() merges duplicates and builds the table.
 * Lookups need that table, so they come only after construction. They change nothing, so a name
 * handed out is not recorded as taken.
 */
#include "names.h"

#include <cstring>

namespace quorvel::names {

namespace {

// FNV-1a over the text, the kind mixed in.
std::uint32_t hash(Str text, bool lifetime) {
  std::uint32_t h = lifetime ? 0x811C9DC5u ^ 0x27u : 0x811C9DC5u;
  for (char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x01000193u;
  }
  return h;
}

}  // namespace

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

// Without the item's generics no entry gets kParamName, so declares() is false for every name
// here.
Names::Names(const List<Variant>& variants) {
  want_all();
  collect(nullptr, &variants);
}

void Names::want_all() { std::memset(first_, true, sizeof first_); }

// The underscore must be marked before any scan: wanted() tests the first byte before it looks for
// `__`, and fresh names would otherwise miss their collisions.
void Names::collect(const Item* item, const List<Variant>* variants) {
  first_[static_cast<unsigned char>('_')] = true;
  if (item != nullptr) add(*item);
  if (variants != nullptr) add(*variants);
  finish();
}

void Names::add(const Item& item) {
  add(tree(*item.name), kElsewhere);
  for (const GenericParam& p : item.generics.params) {
    add(p.name, kParamName);
    add(p.bounds, kElsewhere);
    add(p.const_ty, kElsewhere);
    add(p.default_value, kElsewhere);
  }
  add(item.generics.where_clause, kElsewhere);
  add(item.fields);
  add(item.variants);
}

void Names::add(const Fields& fields) {
  for (const Field& f : fields.list) {
    if (f.name != nullptr) add(tree(*f.name), kFieldName);
    add(f.ty, kElsewhere);
  }
}

void Names::add(const List<Variant>& variants) {
  for (const Variant& v : variants) {
    add(tree(*v.name), kElsewhere);
    add(v.fields);
    add(v.discriminant, kElsewhere);
  }
}

// A field's name counts only for what it takes from the fresh names, which
// all begin with `__`.
bool Names::wanted(Str text, Seen seen) const {
  if (!first_[static_cast<unsigned char>(text[0])]) return false;
  if (text.starts_with("__")) return true;
  if (seen == kFieldName) return false;
  if (only_.empty()) return true;
  for (Str name : only_) {
    if (text == name) return true;
  }
  return false;
}

// Every token of the trees, nested ones included: the tokens are stored
// flat, so a group's contents follow it directly.
void Names::add(TokenSlice trees, Seen seen) {
  // A lifetime arrives as a quote token followed by an identifier. In `&'a T`, `a` is stored as a
  // lifetime and `T` is not, because the flag is set anew after each token.
  bool after_quote = false;
  for (const Token* t = trees.first(); t != trees.last(); ++t) {
    if (t->is_ident() && wanted(t->text, seen)) {
      entries_.push_back(Entry{t->text, after_quote, seen});
    }
    after_quote = t->is_punct('\'');
  }
}

void Names::finish() {
  // Sized from the count before merging, so at least half the slots stay free and every probe
  // ends. Eight entries give 16 slots, nine give 32.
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
        // Compacts in place: `kept` never passes `i`, so no unread entry is overwritten. A name
        // seen as a parameter (2) and again elsewhere (4) ends as one entry with `seen` 6.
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

bool Names::mentions(Str name) const {
  const Entry* e = find(name, false);
  // A field name beginning with `__` has an entry but yields false here, while next_free() still
  // avoids it.
  return e != nullptr && (e->seen & (kParamName | kElsewhere)) != 0;
}

bool Names::declares(Str name) const {
  const Entry* e = find(name, false);
  return e != nullptr && (e->seen & kParamName) != 0;
}

bool Names::mentions_lifetime(Str name) const {
  return find(name, true) != nullptr;
}

Str Names::next_free(Str prefix, bool lifetime, std::size_t& next,
                     TokenStream& out) const {
  Text name;
  for (;; ++next) {
    name.clear();
    name += prefix;
    if (next > 0) name.append_decimal(next);
    if (find(name, lifetime) == nullptr) break;
  }
  // Steps past the name returned, so a caller keeping `next` gets a different one next time. If
  // the item names `t` and `t2`, prefix `t` gives `t1`, then `t3`.
  ++next;
  return out.store(name);
}

Str Names::fresh(Str base, bool lifetime, TokenStream& out) const {
  Text prefix = concat({"__", base});
  std::size_t next = 0;
  return next_free(prefix, lifetime, next, out);
}

Str Names::ident(Str base, TokenStream& out) const {
  return mentions(base) ? fresh(base, false, out) : base;
}

Str Names::lifetime(Str base, TokenStream& out) const {
  return mentions_lifetime(base) ? fresh(base, true, out) : base;
}

Str Names::nested_param(Str base, TokenStream& out) const {
  return declares(base) ? fresh(base, false, out) : base;
}

Str Fresh::operator[](std::size_t n) {
  // Fills every index up to `n`, so the n-th name is the same whatever order the indexes are asked
  // in.
  while (found_.size() <= n) {
    Str name = names_.next_free(prefix_, false, next_, out_);
    found_.push_back(name);
  }
  return found_[n];
}

}  // namespace quorvel::names
