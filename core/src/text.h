// Owned text: the one string type of the core.
//
// The standard string, in C++20, is instantiated and optimized anew in every
// unit that uses it, and its headers are large, for the few members the core
// used (figures: docs/compile-cost.md). This class does what the core asks
// of owned text (append, view, compare) and is compiled once, in text.cpp;
// everything that only reads text takes a Str (str.h). Short texts (names,
// numbers), most of those the core makes, are kept inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "str.h"

namespace quorvel {

class Text {
 public:
  Text() = default;
  explicit Text(Str text);
  Text(const Text& other);
  // A text on the heap keeps its buffer when moved.
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  Str view() const { return Str(data_, size_); }
  operator Str() const { return view(); }
  // To anything built from a pointer and a length, as a Str converts (the
  // standard string and string view of tests and tools).
  template <typename V>
  requires requires(const char* data, std::size_t size) { V(data, size); }
  operator V() const { return V(data_, size_); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  char* begin() { return data_; }
  char* end() { return data_ + size_; }

  friend bool operator==(const Text& a, Str b) { return a.view() == b; }

  // Makes room for `capacity` bytes in all; appending within it keeps the
  // bytes where they are.
  void reserve(std::size_t capacity);
  // Appends `text`, which may view this text (`t += t`).
  Text& append(Str text);
  // Appends `value` in decimal digits.
  Text& append_decimal(std::uint64_t value);
  Text& operator+=(Str text) { return append(text); }
  Text& operator+=(char c) {
    push_back(c);
    return *this;
  }
  void push_back(char c) { *extend(1) = c; }
  // Makes the text `count` bytes longer and returns the first of them, for
  // the caller to write.
  char* extend(std::size_t count) {
    if (capacity_ - size_ < count) grow(count);
    char* at = data_ + size_;
    size_ += count;
    return at;
  }
  void clear() { size_ = 0; }

 private:
  static constexpr std::size_t kInline = 16;

  // Makes room for `count` more bytes, at least doubling the capacity.
  [[gnu::noinline]] void grow(std::size_t count);
  // Appends `text` where it does not fit in the room left.
  [[gnu::noinline]] Text& append_growing(Str text);
  bool on_heap() const { return data_ != inline_; }

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
  char inline_[kInline];
};

// The parts one after another.
Text concat(std::initializer_list<Str> parts);

}  // namespace quorvel
