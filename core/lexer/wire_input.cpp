/*
 * Flattens a token stream into bytes: a walk over the tokens hands them to a callback that writes
 * a kind byte, the span id and then the payload, while groups are left to the walk itself.
 */
#include "wire_input.h"

#include "wire_writer.h"

namespace quorvel::wire {

using detail::punct_char;
using detail::walk;
using detail::Writer;

Text encode_input(const TokenStream& stream) {
  const List<Token>& tokens = stream.tokens();
  Writer w(tokens.size() * 12);
  walk(tokens, w, [&](const Token& t) {
    switch (t.kind) {
      case TokenKind::Ident:
        w.u8(t.raw ? kRaw : kIdent);
        w.u32(t.span);
        w.text(t.text);
        return;
      case TokenKind::Punct:
        // Spacing travels in the kind byte, as rawness does above, not in a field of its own.
        w.u8(t.joint() ? kJoint : kAlone);
        w.u32(t.span);
        w.u8(static_cast<std::uint8_t>(punct_char(t)));
        return;
      case TokenKind::Literal:
        w.u8(kLiteral);
        w.u32(t.span);
        w.text(literal_source_text(t));
        return;
      case TokenKind::Group:
        return;  // written by `walk`
    }
  });
  return w.take();
}

}  // namespace quorvel::wire
