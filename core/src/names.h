// The names an item declares or mentions, and fresh names for what the
// generators insert beside the item's own tokens.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list.h"
#include "str.h"
#include "syntax.h"
#include "tokens.h"

namespace quorvel::names {

// Every identifier and lifetime of an item: its name, its generic parameters
// with their bounds, const types and defaults, the where clause, the fields
// (name and type) and the variants (name, fields, discriminant), inside
// every group, the invisible groups of `macro_rules!` fragments included.
// Attributes and visibilities are not read: nothing in them is in scope where
// the generated code inserts a name. A raw identifier counts as its plain
// name. A named field's own name is kept only when it begins with `__`: it
// is never in scope as a bare name, and only the fresh names must avoid it.
// Borrows the item's tokens, which must outlive it.
class Names {
 public:
  // Only the names in `only`, all of them when it is empty, and those
  // beginning with `__` (all fresh names do): a generator that asks about a
  // few fixed names pays for little more than the scan. Asking about any
  // other name is a misuse.
  explicit Names(const Item& item, View<Str> only = {});
  // Only the names that begin with the byte `first` or with the first byte
  // of a named field's name, and those beginning with `__`: what a match arm
  // of bindings `t0`, `t1`, ... and field names asks about. Asking about any
  // other name is a misuse.
  Names(const Item& item, char first);
  // The names of the variants alone, for builders that are given no more.
  explicit Names(const List<Variant>& variants);

  // Whether the item names the identifier `name` other than as a named
  // field's name; a field name alone is never in scope as a bare name.
  bool mentions(Str name) const;
  // Whether the item declares a generic parameter named `name`.
  bool declares(Str name) const;
  // Whether the item names the lifetime `'name` (given without the quote).
  bool mentions_lifetime(Str name) const;

  // The identifier to insert for `base`: `base` itself unless the item
  // mentions it, else the first of `__base`, `__base1`, `__base2`, ... that
  // the item does not name at all. `base` must outlive `out`, which keeps a
  // computed name alive.
  Str ident(Str base, TokenStream& out) const;
  // The same for a lifetime, named without its quote.
  Str lifetime(Str base, TokenStream& out) const;
  // The name of a generic parameter inserted where none of the item's
  // tokens is in scope (a method's own parameter): `base` unless the item
  // declares a parameter of that name, which the method's would repeat.
  Str nested_param(Str base, TokenStream& out) const;

  // The first candidate from index `next` on among `prefix` (index 0),
  // `prefix1`, `prefix2`, ... that the item does not name at all; `next` is
  // set past it. The text lives as long as `out`.
  [[gnu::cold]] Str next_free(Str prefix, bool lifetime, std::size_t& next,
                              TokenStream& out) const;

 private:
  // Where a name was seen, one bit each.
  enum Seen : unsigned char { kFieldName = 1, kParamName = 2, kElsewhere = 4 };
  struct Entry {
    Str text;
    bool lifetime;
    unsigned char seen;
  };
  void want_all();
  [[gnu::noinline]] void collect(const Item* item,
                                 const List<Variant>* variants);
  bool wanted(Str text, Seen seen) const;
  void add(const Item& item);
  void add(TokenSlice trees, Seen seen);
  [[gnu::cold]] Str fresh(Str base, bool lifetime, TokenStream& out) const;
  void add(const Fields& fields);
  void add(const List<Variant>& variants);
  // Merges the entries of one name and indexes them.
  void finish();
  const Entry* find(Str text, bool lifetime) const;

  // Read while collecting only; every name whose first byte passes when
  // empty.
  View<Str> only_;
  // The first bytes of the names wanted: most identifiers fail this test.
  bool first_[256] = {};
  // One entry per name once finished.
  List<Entry> entries_;
  // Open addressing over `entries_`: an entry's index plus one, 0 for a free
  // slot; the size is a power of two, at least twice the number of names.
  List<std::size_t> table_;
};

// The fresh names `prefix`, `prefix1`, `prefix2`, ... that the item does not
// name, in order and each looked up once: bindings that must differ from
// each other within one match arm, and may repeat in the next arm, take the
// n-th name for their n-th use in the arm.
class Fresh {
 public:
  // `prefix` must outlive `out`.
  Fresh(const Names& names, Str prefix, TokenStream& out)
      : names_(names), prefix_(prefix), out_(out) {}

  Str operator[](std::size_t n);

 private:
  const Names& names_;
  Str prefix_;
  TokenStream& out_;
  List<Str> found_;
  std::size_t next_ = 0;  // the next candidate to try
};

}  // namespace quorvel::names
