#include "encode.h"

#include "generics.h"
#include "names.h"
#include "optimize.h"
#include "parser.h"
#include "str.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::encode {

TokenStream fake_encode(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");

  TokenStream out;
  // `E` would repeat a parameter of the item's own; the argument's pattern
  // would match a constant of that name, as the item may use one.
  constexpr Str kInserted[] = {"E", "_encoder"};
  names::Names names(item, kInserted);
  generics::GenericsCopy copy(item.generics);
  copy.rename(item.name->text, names.own_param(out));
  Str encoder = names.nested_param("E", out);
  Str encoder_arg = names.binding("_encoder", out);

  Builder b(out);
  generics::write_impl_header(b, copy, item,
                              [&] { b.code("::bincode::Encode"); });
  b.code("{ fn encode<").ident(encoder).code(": ::bincode::enc::Encoder>");
  b.code("(&self,").ident(encoder_arg).code(": &mut").ident(encoder);
  b.code(")");
  b.code(
      "-> ::std::result::Result<(), ::bincode::error::EncodeError> { "
      "::std::result::Result::Ok(()) } }");
  return out;
}

TokenStream fake_decode(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");

  TokenStream out;
  // The impls' `Context` and `'de` stand beside the item's name, parameters,
  // bounds and where clause, which they would capture or repeat (never its
  // field types); the methods' `D` beside none of its tokens.
  constexpr Str kInserted[] = {"Context", "de", "D", "_decoder"};
  names::Names names(item, kInserted);
  Str own = names.own_param(out);
  Str context = names.header_param("Context", out);
  Str de = names.header_lifetime("de", out);
  Str decoder = names.nested_param("D", out);
  Str decoder_arg = names.binding("_decoder", out);

  generics::GenericsCopy decode_generics(item.generics);
  decode_generics.rename(item.name->text, own);
  decode_generics.insert_front(ParamKind::Type, context);
  generics::GenericsCopy borrow_generics(item.generics);
  borrow_generics.rename(item.name->text, own);
  borrow_generics.insert_front(ParamKind::Type, context);
  borrow_generics.insert_front(ParamKind::Lifetime, de);

  Builder b(out);
  generics::write_impl_header(b, decode_generics, item, [&] {
    b.code("::bincode::Decode<").ident(context).code(">");
  });
  b.code("{ fn decode<").ident(decoder);
  b.code(": ::bincode::de::Decoder<Context =").ident(context).code(">>");
  b.code("(").ident(decoder_arg).code(": &mut").ident(decoder).code(")");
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
  b.code("(").ident(decoder_arg).code(": &mut").ident(decoder).code(")");
  b.code(
      "-> ::std::result::Result<Self, ::bincode::error::DecodeError> { "
      "::std::result::Result::Ok(Self::default()) } }");
  return out;
}

}  // namespace quorvel::encode

QUORVEL_OPTIMIZE_LIGHTLY_END
