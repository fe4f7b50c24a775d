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

// Walks the identifiers of token trees, nested ones included, and tells for
// each whether the scope around the trees resolves it: whether a generic
// parameter of that name, put in scope around them, would take its place.
// Not resolved: a later segment of a path (`m::D`), a field or method
// (`x.D`), and an associated item named in generic arguments (`Tr<D = u8>`,
// `Tr<D: Copy>`). A lifetime's name is resolved.
class IdentWalk {
 public:
  explicit IdentWalk(TokenSlice trees)
      : at_(trees.first()), end_(trees.last()) {}
  // The next identifier, or null after the last one.
  const Token* next(bool& lifetime, bool& resolved);

 private:
  struct Level {
    const Token* end;
    int angles;
  };
  const Token* at_;
  const Token* end_;
  const Token* prev_ = nullptr;
  const Token* prev2_ = nullptr;
  // `<` not yet closed in the innermost group, and those of the groups
  // around it.
  int angles_ = 0;
  List<Level> open_;
};

// Whether `trees` name `name` where the scope around them resolves it.
bool resolves(TokenSlice trees, Str name);
// Whether `trees` name the lifetime `'name` (given without the quote).
bool has_lifetime(TokenSlice trees, Str name);

// Whether a type or const parameter of the item has the item's own name
// (`enum A<A>`).
bool has_own_param(const Item& item);

// The names of an item, each with where it stands: its own name, its
// generic parameters, their bounds, const types and defaults, the where
// clause, the fields (name and type) and the variants (name, fields,
// discriminant), inside every group, the invisible groups of `macro_rules!`
// fragments included. Attributes and visibilities are not read: nothing in
// them is in scope where the generated code inserts a name. A raw identifier
// counts as its plain name. A field's or variant's own name is never in
// scope as a bare name: it is kept only when it begins with `__`, which only
// the fresh names must avoid. Borrows the item's tokens, which must outlive
// it.
//
// The queries answer for the scope where generated code uses a name:
// `binds` for a pattern's binding, `shadows` for a type parameter put into
// an impl header, `shadows_lifetime` for a lifetime there, `declares` for a
// method's own parameter.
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

  // Whether a binding `name` (an argument, a closure parameter, a `let` or
  // match arm binding) could match a constant or unit struct instead of
  // binding: the item uses the name other than as its own enum's or braced
  // struct's name, a field's or a variant's name, or (where its generics are
  // in scope, `generics`) a type parameter's.
  bool binds(Str name, bool generics = true) const;
  // Whether a type parameter `name` inserted into an impl header of the item
  // would clash with the item's own tokens there: the item's own name (the
  // header names the type), a parameter of that name, or a use in bounds,
  // const types or the where clause that the parameter would capture.
  bool shadows(Str name) const;
  // The same for a lifetime `'name` (given without the quote): a parameter,
  // or a lifetime in bounds or the where clause, `for<'name>` included.
  bool shadows_lifetime(Str name) const;
  // Whether the item declares a type or const parameter named `name`.
  bool declares(Str name) const;

  // The identifier to insert for a binding `base` (see `binds`): `base`
  // itself, else the first of `__base`, `__base1`, `__base2`, ... that the
  // item does not name at all. `base` must outlive `out`, which keeps a
  // computed name alive.
  Str binding(Str base, TokenStream& out, bool generics = true) const;
  // The same for a type parameter of an impl header (see `shadows`).
  Str header_param(Str base, TokenStream& out) const;
  // The same for a lifetime of an impl header, named without its quote.
  Str header_lifetime(Str base, TokenStream& out) const;
  // The name of a generic parameter inserted where none of the item's
  // tokens is in scope (a method's own parameter): `base` unless the item
  // declares a parameter of that name, which the method's would repeat.
  Str nested_param(Str base, TokenStream& out) const;
  // `__base`, `__base1`, ...: the first that the item does not name.
  [[gnu::cold]] Str fresh(Str base, bool lifetime, TokenStream& out) const;

  // The new name of the type or const parameter named like the item itself
  // (`enum A<A>`), which in an impl header would make `for A<A>` name the
  // parameter; empty when no parameter is. A fresh name, then never given
  // out again.
  Str own_param(TokenStream& out);

  // The first candidate from index `next` on among `prefix` (index 0),
  // `prefix1`, `prefix2`, ... that the item does not name at all; `next` is
  // set past it. The text lives as long as `out`.
  [[gnu::cold]] Str next_free(Str prefix, bool lifetime, std::size_t& next,
                              TokenStream& out) const;

 private:
  // Where a name was seen, one bit each.
  enum Seen : unsigned char {
    kMember = 1,     // a field's or variant's own name
    kOwnType = 2,    // the item's own name
    kOwnValue = 4,   // a tuple or unit struct's, in the value namespace too
    kTypeParam = 8,  // a type or lifetime parameter
    kConstParam = 16,
    kHeader = 32,      // bounds, const types, where clause: resolved there
    kHeaderPath = 64,  // there, not resolved (`m::x`, `Tr<x = u8>`)
    kBody = 128,       // defaults, field types, discriminants
  };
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
  // Bounds, const types and the where clause, which impl headers copy.
  void add_header(TokenSlice trees);
  void add(const Fields& fields);
  void add(const List<Variant>& variants);
  // Merges the entries of one name and indexes them.
  void finish();
  const Entry* find(Str text, bool lifetime) const;
  unsigned char seen(Str text, bool lifetime) const;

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
  // The item's name when a type or const parameter has it, else empty.
  Str own_param_;
  // A fresh name given to that parameter, which no other may take.
  Str taken_;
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
