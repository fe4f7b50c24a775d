#include "tokens.h"

#include "debug_escape.h"
#include "failure.h"

namespace quorvel {

namespace {

// What a fragment's character is to the builder, by table: the builder reads
// every character of every fragment.
enum CharClass : unsigned char {
  kOther,  // the terminator, or a character no fragment may hold
  kSpace,
  kWord,
  kOpen,
  kClose,
  kQuote,
  kPunct,
};

constexpr struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (char c : Str(" \n\t\r")) of[static_cast<unsigned char>(c)] = kSpace;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kWord;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kWord;
    for (int c = '0'; c <= '9'; ++c) of[c] = kWord;
    of[static_cast<unsigned char>('_')] = kWord;
    for (char c : kPunctChars) of[static_cast<unsigned char>(c)] = kPunct;
    of[static_cast<unsigned char>('\'')] = kQuote;
    for (char c : Str("([{")) of[static_cast<unsigned char>(c)] = kOpen;
    for (char c : Str(")]}")) of[static_cast<unsigned char>(c)] = kClose;
  }
} kClasses;

CharClass class_of(char c) {
  return static_cast<CharClass>(kClasses.of[static_cast<unsigned char>(c)]);
}

}  // namespace

void TokenStream::add_block(std::size_t at_least) {
  // Larger than a Text's inline buffer, so every block is on the heap.
  constexpr std::size_t kBlock = 4096;
  blocks_.emplace_back().reserve(at_least > kBlock ? at_least : kBlock);
}

Str TokenStream::store(Str text) {
  if (blocks_.empty() ||
      blocks_.back().capacity() - blocks_.back().size() < text.size()) {
    add_block(text.size());
  }
  Text& block = blocks_.back();
  std::size_t at = block.size();
  block.append(text);
  return block.view().substr(at);
}

// Inlined into each of the builder's appends: one call per output token
// fewer.
[[gnu::always_inline]] inline Token& Builder::push(TokenKind kind) {
  Token& t = out_.mutable_tokens().emplace_back();
  t.kind = kind;
  return t;
}

Builder& Builder::code(Fragment fragment) {
  // The fragment ends at its terminator, of class kOther.
  const char* p = fragment.text();
  while (*p != '\0') {
    char c = *p;
    switch (class_of(c)) {
      case kSpace:
        ++p;
        break;
      case kWord: {
        const char* start = p;
        while (class_of(*p) == kWord) ++p;
        ident(Str(start, static_cast<std::size_t>(p - start)));
        break;
      }
      case kOpen:
        open(c == '('   ? Delimiter::Parenthesis
             : c == '[' ? Delimiter::Bracket
                        : Delimiter::Brace);
        ++p;
        break;
      case kClose:
        close();
        ++p;
        break;
      case kQuote: {
        // Only lifetimes: a quote joint to the identifier after it.
        Token& t = push(TokenKind::Punct);
        t.text = Str(p, 1);
        t.spacing = Spacing::Joint;
        ++p;
        break;
      }
      case kPunct: {
        Token& t = push(TokenKind::Punct);
        t.text = Str(p, 1);
        ++p;
        t.spacing = class_of(*p) == kPunct ? Spacing::Joint : Spacing::Alone;
        break;
      }
      case kOther:
        misuse("unsupported character in a code fragment");
    }
  }
  return *this;
}

Builder& Builder::ident(Str text) {
  Token& t = push(TokenKind::Ident);
  t.text = text;
  return *this;
}

Builder& Builder::ident_owned(Str text) {
  bool raw = text.size() > 2 && text[0] == 'r' && text[1] == '#';
  Str stored = out_.store(text);
  Token& t = push(TokenKind::Ident);
  t.raw = raw;
  t.text = raw ? stored.substr(2) : stored;
  return *this;
}

Builder& Builder::punct(char c, Spacing spacing) {
  std::size_t at = kPunctChars.find(c);
  if (at == Str::npos) misuse("not a punctuation character");
  Token& t = push(TokenKind::Punct);
  t.text = kPunctChars.substr(at, 1);
  t.spacing = spacing;
  return *this;
}

Builder& Builder::lifetime(Str name) {
  punct('\'', Spacing::Joint);
  return ident(name);
}

Builder& Builder::literal(LiteralKind kind, Str text) {
  Str stored = out_.store(text);
  Token& t = push(TokenKind::Literal);
  t.literal = kind;
  t.text = stored;
  return *this;
}

Builder& Builder::string_literal(Str value) {
  return literal(LiteralKind::String, value);
}

Builder& Builder::usize_literal(std::uint64_t value) {
  Text digits;
  digits.append_decimal(value);
  return literal(LiteralKind::UsizeSuffixed, digits);
}

Builder& Builder::unsuffixed_literal(std::uint64_t value) {
  Text digits;
  digits.append_decimal(value);
  return literal(LiteralKind::Unsuffixed, digits);
}

Builder& Builder::source_literal(Str text) {
  return literal(LiteralKind::Source, text);
}

Builder& Builder::copy(const Token& t) { return copy(tree(t)); }

Builder& Builder::copy(TokenSlice trees) {
  auto& tokens = out_.mutable_tokens();
  tokens.append(trees.first(), trees.last());
  return *this;
}

Builder& Builder::open(Delimiter delimiter) {
  open_.push_back(out_.tokens().size());
  Token& t = push(TokenKind::Group);
  t.delimiter = delimiter;
  t.size = 0;  // until close()
  return *this;
}

Builder& Builder::close() {
  if (open_.empty()) misuse("close without an open group");
  auto& tokens = out_.mutable_tokens();
  std::size_t at = open_.back();
  open_.pop_back();
  tokens[at].size = static_cast<std::uint32_t>(tokens.size() - at);
  return *this;
}

Text quote_string(Str value) {
  Text out;
  out.reserve(value.size() + 2);
  out.push_back('"');
  append_debug_escaped(out, value);
  out.push_back('"');
  return out;
}

Text literal_source_text(const Token& literal) {
  switch (literal.literal) {
    case LiteralKind::String:
      return quote_string(literal.text);
    case LiteralKind::UsizeSuffixed:
      return concat({literal.text, "usize"});
    case LiteralKind::Unsuffixed:
    case LiteralKind::Source:
      break;
  }
  return Text(literal.text);
}

Text printed(const Token& ident) {
  if (ident.raw) return concat({"r#", ident.text});
  return Text(ident.text);
}

}  // namespace quorvel
