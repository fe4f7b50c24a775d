// Token trees as the host hands them to a macro, stored flat, and the builder
// that generators use to write their output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "list.h"
#include "str.h"
#include "text.h"

namespace quorvel {

enum class TokenKind : std::uint8_t { Ident, Punct, Literal, Group };
enum class Delimiter : std::uint8_t { Parenthesis, Bracket, Brace, None };
enum class Spacing : std::uint8_t { Alone, Joint };

// How a literal is rebuilt by the host. Input literals are always `Source`.
enum class LiteralKind : std::uint8_t {
  // `text` is the literal as written in source (`1u8`, `"a\n"`, `b'x'`).
  Source,
  // `text` is the string's value; the host writes it as a string literal.
  String,
  // `text` is a decimal number; the host writes it with the suffix `usize`.
  UsizeSuffixed,
  // `text` is a decimal number; the host writes it without a suffix.
  Unsuffixed,
};

// The span id of every token a generator creates.
inline constexpr std::uint32_t kCallSite = 0xFFFFFFFFu;

// The characters a punctuation token may hold: those the host's `Punct`
// accepts. `'` stands only before a lifetime's name.
inline constexpr Str kPunctChars = "=<>!~+-*/%^&|@.,;:#$?'";

namespace detail {
// Bit `c - base` is set for each character `c` of kPunctChars in
// [base, base + 64).
constexpr std::uint64_t punct_bits(unsigned base) {
  std::uint64_t bits = 0;
  for (char c : kPunctChars) {
    auto u = static_cast<unsigned char>(c);
    if (u >= base && u < base + 64) bits |= std::uint64_t{1} << (u - base);
  }
  return bits;
}
inline constexpr std::uint64_t kPunctBits[2] = {punct_bits(0), punct_bits(64)};
}  // namespace detail

// Whether `c` is one of kPunctChars (a bit test: the builder asks for
// every character of its fragments).
constexpr bool is_punct_char(char c) {
  auto u = static_cast<unsigned char>(c);
  return u < 128 && (detail::kPunctBits[u >> 6] >> (u & 63) & 1) != 0;
}

// A fragment of Rust for Builder::code. Only a constant (a string literal)
// converts to it, so its text outlives every stream that views it.
class Fragment {
 public:
  consteval Fragment(const char* text) : text_(text) {}
  const char* text() const { return text_; }

 private:
  // Only the pointer: taking the length here costs more compile time than
  // the builder takes to find the terminator.
  const char* text_;
};

// One token tree node. A group is followed directly by its contents, so the
// tree rooted at `t` occupies `t->size` consecutive tokens.
struct Token {
  TokenKind kind = TokenKind::Punct;
  Delimiter delimiter = Delimiter::None;  // groups only
  Spacing spacing = Spacing::Alone;       // punctuation only
  LiteralKind literal = LiteralKind::Source;
  bool raw = false;  // identifiers written `r#name`; `text` lacks the prefix
  // Input span id, or kCallSite for a token a generator created. A leaf with
  // an input span id is a copy of the input token with that id.
  std::uint32_t span = kCallSite;
  // Number of tokens in this tree, itself included (1 for leaves); 0 for a
  // group the builder has opened and not closed, which wire::encode rejects.
  std::uint32_t size = 1;
  // Identifier name, the punctuation character, or the literal text (see
  // LiteralKind). Views into storage that outlives the stream's users.
  Str text;

  bool is_ident() const { return kind == TokenKind::Ident; }
  bool is_ident(Str name) const {
    return kind == TokenKind::Ident && !raw && text == name;
  }
  bool is_punct(char c) const {
    return kind == TokenKind::Punct && text.size() == 1 && text[0] == c;
  }
  bool is_group() const { return kind == TokenKind::Group; }
  bool is_group(Delimiter d) const {
    return kind == TokenKind::Group && delimiter == d;
  }
  bool is_literal() const { return kind == TokenKind::Literal; }
  bool joint() const { return spacing == Spacing::Joint; }
};

// A borrowed run of sibling token trees [first, last). Iteration visits the
// top-level trees only.
class TokenSlice {
 public:
  class Iterator {
   public:
    explicit Iterator(const Token* at) : at_(at) {}
    const Token& operator*() const { return *at_; }
    const Token* operator->() const { return at_; }
    Iterator& operator++() {
      at_ += at_->size;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }
    const Token* get() const { return at_; }

   private:
    const Token* at_;
  };

  TokenSlice() = default;
  TokenSlice(const Token* first, const Token* last)
      : first_(first), last_(last) {}

  bool empty() const { return first_ == last_; }
  const Token* first() const { return first_; }
  const Token* last() const { return last_; }
  // Number of tokens, nested ones included.
  std::size_t token_count() const {
    return static_cast<std::size_t>(last_ - first_);
  }
  Iterator begin() const { return Iterator(first_); }
  Iterator end() const { return Iterator(last_); }

 private:
  const Token* first_ = nullptr;
  const Token* last_ = nullptr;
};

// The contents of a group token.
inline TokenSlice contents(const Token& group) {
  return TokenSlice(&group + 1, &group + group.size);
}

// The tree rooted at `t` as a one-tree slice.
inline TokenSlice tree(const Token& t) { return TokenSlice(&t, &t + t.size); }

// An owned token stream: the flat token array plus storage for texts that
// were computed rather than borrowed.
class TokenStream {
 public:
  TokenSlice slice() const {
    return TokenSlice(tokens_.data(), tokens_.data() + tokens_.size());
  }
  const List<Token>& tokens() const { return tokens_; }
  List<Token>& mutable_tokens() { return tokens_; }
  bool empty() const { return tokens_.empty(); }
  // Makes room for `count` tokens up front. Generators pass an upper
  // estimate of their output: a large output then fills one array instead of
  // a chain of ever larger copies, and memory never written is never touched.
  void reserve(std::size_t count) {
    tokens_.reserve(count);
    reserved_ = count;
  }
  // The count last passed to `reserve`: the core tests hold each
  // generator's estimate against the outputs it makes.
  std::size_t reserved() const { return reserved_; }

  // Keeps a copy of `text` alive as long as the stream and returns a view of
  // it.
  Str store(Str text);

 private:
  // Starts a block with room for at least `at_least` bytes.
  [[gnu::noinline]] void add_block(std::size_t at_least);

  List<Token> tokens_;
  // Stored texts, packed into blocks whose capacity is fixed when they are
  // made: a text never moves once stored, as appending stays within the
  // capacity and a block, larger than a Text holds inline, keeps its heap
  // buffer when moved.
  List<Text> blocks_;
  std::size_t reserved_ = 0;
};

// Appends token trees to a stream, in the order a generator reads them.
// Groups may be opened and closed in separate calls, so a generator can write
// `code("impl X {")`, then the body, then `code("}")`; a group left open
// makes the stream unencodable.
class Builder {
 public:
  explicit Builder(TokenStream& out) : out_(out) {}

  // Appends the tokens of a fragment of Rust: identifiers, punctuation,
  // lifetimes and delimiters (which open and close groups). Punctuation is
  // joint when the next character is punctuation, as the host's lexer has it.
  // Literals are not accepted here.
  Builder& code(Fragment rust);
  // A new identifier whose text must outlive the stream.
  Builder& ident(Str text);
  // A new identifier from computed text, copied; a leading `r#` makes it
  // raw.
  Builder& ident_owned(Str text);
  Builder& punct(char c, Spacing spacing = Spacing::Alone);
  // A lifetime: an apostrophe joint to the identifier `name` (no `'`).
  Builder& lifetime(Str name);
  // Literals from computed text, copied (texts are taken as views, so that
  // no call site builds a string for a constant).
  Builder& string_literal(Str value);
  Builder& usize_literal(std::uint64_t value);
  Builder& unsuffixed_literal(std::uint64_t value);
  Builder& source_literal(Str text);
  // Copies of input token trees, spans and texts kept.
  Builder& copy(const Token& t);
  Builder& copy(TokenSlice trees);
  Builder& open(Delimiter delimiter);
  Builder& close();
  // The stream written to, for a caller that rewrites tokens it copied.
  TokenStream& stream() { return out_; }

 private:
  Token& push(TokenKind kind);
  Builder& literal(LiteralKind kind, Str text);
  // code() for a fragment no call has published yet: lexes it, appends its
  // tokens and publishes them for later calls, from any thread.
  void learn(const char* text);

  TokenStream& out_;
  List<std::size_t> open_;
};

// The text a literal token stands for in source (`"a\n"`, `3usize`).
Text literal_source_text(const Token& literal);

// Writes `value` as a Rust string literal as the host does: `{:?}` of a
// `str`.
Text quote_string(Str value);

// The identifier as it prints: its text with `r#` for a raw identifier.
Text printed(const Token& ident);

}  // namespace quorvel
