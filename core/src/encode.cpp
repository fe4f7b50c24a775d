#include "encode.h"

#include <string>
#include <string_view>
#include <unordered_set>

#include "generics.h"
#include "parser.h"

namespace quorvel::encode {

namespace {

// The names the item's own parameters take: lifetimes (without the
// apostrophe) apart from types and consts, as the compiler keeps them.
struct OwnNames {
  std::unordered_set<std::string_view> lifetimes;
  std::unordered_set<std::string_view> types;

  explicit OwnNames(const Generics& generics) {
    for (const GenericParam& p : generics.params) {
      if (p.kind == ParamKind::Lifetime) {
        lifetimes.insert((p.name.first() + 1)->text);
      } else {
        types.insert(p.name.first()->text);
      }
    }
  }
};

// A name for a parameter the derive adds: `base`, unless the item declares
// a parameter of that name itself, which the compiler would reject as
// declared twice; then the first of `__base`, `__base1`, `__base2`, ... that
// is free. The text is kept alive by `out`.
std::string_view added_name(const std::unordered_set<std::string_view>& taken,
                            std::string_view base, TokenStream& out) {
  if (!taken.contains(base)) return base;
  std::string prefixed = "__" + std::string(base);
  std::string name = prefixed;
  for (std::size_t n = 1; taken.contains(name); ++n) {
    name = prefixed + std::to_string(n);
  }
  return out.store(std::move(name));
}

}  // namespace

TokenStream fake_encode(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");

  TokenStream out;
  OwnNames own(item.generics);
  std::string_view encoder = added_name(own.types, "E", out);

  Builder b(out);
  generics::write_impl_header(b, generics::GenericsCopy(item.generics), item,
                              [&] { b.code("::bincode::Encode"); });
  b.code("{ fn encode<").ident(encoder).code(": ::bincode::enc::Encoder>");
  b.code("(&self, _encoder: &mut").ident(encoder).code(")");
  b.code(
      "-> ::std::result::Result<(), ::bincode::error::EncodeError> { "
      "::std::result::Result::Ok(()) } }");
  return out;
}

TokenStream fake_decode(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");

  TokenStream out;
  OwnNames own(item.generics);
  std::string_view context = added_name(own.types, "Context", out);
  std::string_view de = added_name(own.lifetimes, "de", out);
  std::string_view decoder = added_name(own.types, "D", out);

  generics::GenericsCopy decode_generics(item.generics);
  decode_generics.insert_front(ParamKind::Type, context);
  generics::GenericsCopy borrow_generics(item.generics);
  borrow_generics.insert_front(ParamKind::Type, context);
  borrow_generics.insert_front(ParamKind::Lifetime, de);

  Builder b(out);
  generics::write_impl_header(b, decode_generics, item, [&] {
    b.code("::bincode::Decode<").ident(context).code(">");
  });
  b.code("{ fn decode<").ident(decoder);
  b.code(": ::bincode::de::Decoder<Context =").ident(context).code(">>");
  b.code("(_decoder: &mut").ident(decoder).code(")");
  b.code(
      "-> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
      "::std::result::Result::Ok(Self::default()) } }");

  generics::write_impl_header(b, borrow_generics, item, [&] {
    b.code("::bincode::BorrowDecode<").lifetime(de).code(",").ident(context);
    b.code(">");
  });
  b.code("{ fn borrow_decode<").ident(decoder);
  b.code(": ::bincode::de::BorrowDecoder<").lifetime(de);
  b.code(", Context =").ident(context).code(">>");
  b.code("(_decoder: &mut").ident(decoder).code(")");
  b.code(
      "-> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
      "::std::result::Result::Ok(Self::default()) } }");
  return out;
}

}  // namespace quorvel::encode
