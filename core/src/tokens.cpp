#include "tokens.h"

#include <cstdlib>
#include <cstring>
#include <new>
#if !defined(__GNUC__)
#include <atomic>
#endif

#include "debug_escape.h"
#include "failure.h"
#include "optimize.h"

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

// A fragment's tokens as its first call wrote them. A fragment is a string
// literal: its address names it, and its tokens, which view its text, stay
// valid for the life of the process. Groups the fragment closes without
// opening them, or opens without closing them, are kept as offsets into its
// tokens and go through the builder's open-group stack on every call.
struct Learnt {
  const char* text;
  std::uint32_t count;
  std::uint16_t closes;
  std::uint16_t opens;
  // events[0, closes): where an enclosing group closes; then the `opens`
  // offsets of the groups left open.
  const std::size_t* events;
  const Token* tokens;
};

// The fragments the process has written, shared by every thread: the host
// may run each expansion on a new thread. An entry is published once and
// never changed or freed, so a reader needs one acquire load per slot it
// looks at. The slots are zero-initialized plain data: nothing runs when the
// library is loaded or unloaded.
constexpr std::size_t kLearntSlots = 1024;  // a power of two
const Learnt* learnt_slots[kLearntSlots];
// Entries taken, or being taken; at most half the slots are, so that every
// probe ends at a free slot.
std::size_t learnt_used;

// The atomic operations on them. GCC and Clang have them built in; the
// header <atomic> would cost more to compile than the rest of this file.
#if defined(__GNUC__)
const Learnt* load_slot(std::size_t i) {
  return __atomic_load_n(&learnt_slots[i], __ATOMIC_ACQUIRE);
}
// Publishes `entry` in slot `i` if it is free; else gives its entry.
const Learnt* publish(std::size_t i, const Learnt* entry) {
  const Learnt* found = nullptr;
  __atomic_compare_exchange_n(&learnt_slots[i], &found, entry, false,
                              __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  return found;
}
std::size_t add_used(std::size_t n) {
  return __atomic_fetch_add(&learnt_used, n, __ATOMIC_RELAXED);
}
#else
const Learnt* load_slot(std::size_t i) {
  return std::atomic_ref<const Learnt*>(learnt_slots[i])
      .load(std::memory_order_acquire);
}
const Learnt* publish(std::size_t i, const Learnt* entry) {
  const Learnt* found = nullptr;
  std::atomic_ref<const Learnt*>(learnt_slots[i])
      .compare_exchange_strong(found, entry, std::memory_order_acq_rel,
                               std::memory_order_acquire);
  return found;
}
std::size_t add_used(std::size_t n) {
  return std::atomic_ref<std::size_t>(learnt_used)
      .fetch_add(n, std::memory_order_relaxed);
}
#endif

std::size_t learnt_slot(const char* text) {
  return static_cast<std::size_t>(
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(text)) *
          0x9E3779B97F4A7C15u >>
      54);
}

// The entry of `text`, or nullptr when no call has published it.
const Learnt* find_learnt(const char* text) {
  for (std::size_t i = learnt_slot(text);; i = (i + 1) & (kLearntSlots - 1)) {
    const Learnt* entry = load_slot(i);
    if (entry == nullptr || entry->text == text) return entry;
  }
}

}  // namespace

void TokenStream::add_block(std::size_t at_least) {
  // Larger than a Text's inline buffer, so every block is on the heap.
  constexpr std::size_t kBlock = 4096;
  // A heap buffer stays put when its Text is moved, so stored views hold even if the list moves
  // its blocks.
  blocks_.emplace_back().reserve(at_least > kBlock ? at_least : kBlock);
}

Str TokenStream::store(Str text) {
  // A block is never grown past its capacity, as that would move the bytes that earlier tokens
  // view.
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
  const char* text = fragment.text();
  const Learnt* entry = find_learnt(text);
  if (entry == nullptr) {
    learn(text);
    return *this;
  }
  auto& tokens = out_.mutable_tokens();
  std::size_t base = tokens.size();
  const std::size_t* event = entry->events;
  for (std::size_t i = 0; i < entry->closes; ++i) {
    if (open_.empty()) misuse("close without an open group");
    std::size_t at = open_.back();
    open_.pop_back();
    tokens[at].size = static_cast<std::uint32_t>(base + event[i] - at);
  }
  tokens.append(entry->tokens, entry->tokens + entry->count);
  event += entry->closes;
  for (std::size_t i = 0; i < entry->opens; ++i) {
    open_.push_back(base + event[i]);
  }
  return *this;
}

// Once per fragment and process, or a few times when threads race to its
// first call: optimized as the set-up code is.
QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
void Builder::learn(const char* text) {
  auto& tokens = out_.mutable_tokens();
  std::size_t base = tokens.size();
  // Where enclosing groups close; at most as many as the fragment's
  // characters.
  List<std::size_t> events;
  // The fragment ends at its terminator, of class kOther.
  for (const char* p = text; *p != '\0';) {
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
        if (!open_.empty() && open_.back() < base) {
          events.push_back(tokens.size() - base);
        }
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
  // The groups left open are on top of the stack, above those of the
  // enclosing code, which began before the fragment.
  std::size_t kept = open_.size();
  while (kept > 0 && open_[kept - 1] >= base) --kept;
  std::size_t closes = events.size();
  std::size_t opens = open_.size() - kept;
  for (std::size_t i = kept; i < open_.size(); ++i) {
    events.push_back(open_[i] - base);
  }
  std::size_t count = tokens.size() - base;
  if (count > UINT32_MAX || closes > UINT16_MAX || opens > UINT16_MAX) return;
  if (add_used(1) >= kLearntSlots / 2) {
    return;  // the table is full: later calls lex the fragment again
  }
  // One block: the entry, its events, its tokens (all trivially copyable).
  std::size_t event_bytes = events.size() * sizeof(std::size_t);
  void* block =
      std::malloc(sizeof(Learnt) + event_bytes + count * sizeof(Token));
  if (block == nullptr) {
    add_used(static_cast<std::size_t>(-1));
    return;
  }
  auto* bytes = static_cast<unsigned char*>(block);
  auto* kept_events = reinterpret_cast<std::size_t*>(bytes + sizeof(Learnt));
  auto* kept_tokens =
      reinterpret_cast<Token*>(bytes + sizeof(Learnt) + event_bytes);
  if (event_bytes != 0) std::memcpy(kept_events, events.data(), event_bytes);
  if (count != 0) {
    std::memcpy(static_cast<void*>(kept_tokens), tokens.data() + base,
                count * sizeof(Token));
  }
  auto* entry = new (block) Learnt{text,
                                   static_cast<std::uint32_t>(count),
                                   static_cast<std::uint16_t>(closes),
                                   static_cast<std::uint16_t>(opens),
                                   kept_events,
                                   kept_tokens};
  for (std::size_t i = learnt_slot(text);; i = (i + 1) & (kLearntSlots - 1)) {
    const Learnt* found = publish(i, entry);
    if (found == nullptr) return;
    if (found->text == text) {
      // Another thread published the same fragment first.
      std::free(block);
      add_used(static_cast<std::size_t>(-1));
      return;
    }
  }
}
QUORVEL_OPTIMIZE_LIGHTLY_END

Builder& Builder::ident(Str text) {
  Token& t = push(TokenKind::Ident);
  t.text = text;
  return *this;
}

// `r#type` is stored whole, but the token's text is `type` with `raw` set.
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
  // The text must outlive this call, so it views the constant table and not the parameter `c`.
  t.text = kPunctChars.substr(at, 1);
  t.spacing = spacing;
  return *this;
}

Builder& Builder::lifetime(Str name) {
  punct('\'', Spacing::Joint);
  return ident(name);
}

Builder& Builder::literal(LiteralKind kind, Str text) {
  // Stored because `text` may view a local, as the digits of the number literals do.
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
  // An index, not a reference, since later pushes may move the tokens; the last one opened is
  // closed first.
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
  // The size counts the group token itself: `(a, b)` has three tokens inside, so 4.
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

// Puts back the `r#` that a raw token's text leaves out.
Text printed(const Token& ident) {
  if (ident.raw) return concat({"r#", ident.text});
  return Text(ident.text);
}

}  // namespace quorvel
