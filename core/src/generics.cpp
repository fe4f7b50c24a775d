/*
 * Writes the generic parts of an impl header for an item. The constructor takes in the item's
 * parameters, callers then add parameters, bounds and a renaming, and the const writers emit
 * tokens through a Builder. Source tokens are copied first and renamed in the output, so the
 * parsed item never changes. Parameters are held by pointer, so the item's Generics must outlive
 * the copy and stay in place.
 */
#include "generics.h"

#include "names.h"
#include "optimize.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::generics {

namespace {

bool ends_with_plus(TokenSlice s) {
  if (s.empty()) return false;
  const Token* last = nullptr;
  for (const Token& t : s) last = &t;
  return last != nullptr && last->is_punct('+');
}

// Calls `each` for every lifetime parameter, then for every other one.
template <typename List, typename KindOf, typename Each>
void lifetimes_first(const List& list, KindOf kind_of, Each each) {
  for (const auto& p : list) {
    if (kind_of(p) == ParamKind::Lifetime) each(p);
  }
  for (const auto& p : list) {
    if (kind_of(p) != ParamKind::Lifetime) each(p);
  }
}

}  // namespace

GenericsCopy::GenericsCopy(const Generics& generics) {
  params_.reserve(generics.params.size() + 2);
  for (const GenericParam& p : generics.params) {
    params_.push_back(Param{p.kind, &p, {}, 0});
  }
}

void GenericsCopy::insert_front(ParamKind kind, Str name) {
  // Recording the current bound count gives an inserted type only the bounds appended later,
  // whereas the item's own types start at 0 and get them all.
  params_.insert(params_.begin(), Param{kind, nullptr, name, bounds_.size()});
}

void GenericsCopy::append_bound(Fragment bound) { bounds_.push_back(bound); }

void GenericsCopy::rename(Str from, Str to) {
  from_ = from;
  to_ = to;
}

void GenericsCopy::copy(Builder& b, TokenSlice trees) const {
  // Taken before copying: a token's offset in `trees` plus `at` is its place in the output.
  std::size_t at = b.stream().tokens().size();
  b.copy(trees);
  if (to_.empty()) return;
  List<Token>& tokens = b.stream().mutable_tokens();
  names::IdentWalk walk(trees);
  bool lifetime = false;
  bool resolved = false;
  while (const Token* t = walk.next(lifetime, resolved)) {
    if (!resolved || lifetime || t->text != from_) continue;
    Token& renamed = tokens[at + static_cast<std::size_t>(t - trees.first())];
    renamed = Token{};
    renamed.kind = TokenKind::Ident;
    renamed.text = to_;
  }
}

void GenericsCopy::write_param(Builder& b, const Param& p) const {
  // Starting at the end makes the bound loops below do nothing for lifetimes and const parameters.
  std::size_t first =
      p.kind == ParamKind::Type ? p.first_bound : bounds_.size();
  if (p.source == nullptr) {
    if (p.kind == ParamKind::Lifetime) {
      b.lifetime(p.name);
    } else {
      b.ident(p.name);
    }
    for (std::size_t i = first; i < bounds_.size(); ++i) {
      b.punct(i == first ? ':' : '+').code(bounds_[i]);
    }
    return;
  }
  const GenericParam& g = *p.source;
  b.copy(g.attrs);
  if (g.kind == ParamKind::Const) {
    b.copy(*g.const_kw);
    copy(b, g.name);
    b.copy(*g.colon).copy(g.const_ty);
    return;
  }
  copy(b, g.name);
  bool appending = first < bounds_.size();
  if (g.bounds.empty() && !appending) return;
  bool empty = g.bounds.empty();
  bool plus = ends_with_plus(g.bounds);
  // A colon joint in the input (`T:>`) would join the `::` an appended
  // bound starts with into `::`: a new, alone one takes its place.
  if (g.colon != nullptr && !(appending && empty && g.colon->joint())) {
    b.copy(*g.colon);
  } else {
    b.punct(':');
  }
  copy(b, g.bounds);
  for (std::size_t i = first; i < bounds_.size(); ++i) {
    // A trailing plus already separates: `T: A +` with bounds X and Y gives `T: A + X + Y`.
    // Clearing both flags makes later rounds write their own.
    if (!empty && !plus) b.punct('+');
    b.code(bounds_[i]);
    empty = false;
    plus = false;
  }
}

void GenericsCopy::write_impl_generics(Builder& b) const {
  if (params_.empty()) return;
  b.punct('<');
  bool first = true;
  lifetimes_first(
      params_, [](const Param& p) { return p.kind; },
      [&](const Param& p) {
        if (!first) b.punct(',');
        first = false;
        write_param(b, p);
      });
  b.punct('>');
}

void GenericsCopy::write_type_generics(Builder& b,
                                       const Generics& generics) const {
  // Takes the item's own parameters, not `params_`, since inserted ones belong to the impl and not
  // to the type.
  if (generics.params.empty()) return;
  b.punct('<');
  bool first = true;
  lifetimes_first(
      generics.params, [](const GenericParam& p) { return p.kind; },
      [&](const GenericParam& p) {
        if (!first) b.punct(',');
        first = false;
        copy(b, p.name);
      });
  b.punct('>');
}

void GenericsCopy::write_where_clause(Builder& b,
                                      const Generics& generics) const {
  if (generics.predicates.empty()) return;
  copy(b, generics.where_clause);
}

void GenericsCopy::write_for_self(Builder& b, const Item& item) const {
  // The Builder's plain copy leaves the item's name here out of the renaming.
  b.code("for").copy(*item.name);
  write_type_generics(b, item.generics);
  write_where_clause(b, item.generics);
}

}  // namespace quorvel::generics

QUORVEL_OPTIMIZE_LIGHTLY_END
