// Owned text: the one string type of the core.
//
// The standard string, in C++20, is instantiated and optimized anew in every
// unit that uses it, and its headers are large: with them, the few members
// the core used took about a sixth of its compile. This class does what the
// core asks of owned text (append, view, compare) and is compiled once, in
// text.cpp; everything that only reads text takes a std::string_view. Short
// texts (names, numbers), most of those the core makes, are kept inline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace quorvel {

class Text {
 public:
  Text() = default;
  explicit Text(std::string_view text);
  Text(const Text& other);
  // A text on the heap keeps its buffer when moved.
  Text(Text&& other) noexcept;
  Text& operator=(const Text& other);
  Text& operator=(Text&& other) noexcept;
  ~Text();

  std::string_view view() const { return std::string_view(data_, size_); }
  operator std::string_view() const { return view(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  char* data() { return data_; }
  const char* data() const { return data_; }
  char* begin() { return data_; }
  char* end() { return data_ + size_; }

  friend bool operator==(const Text& a, std::string_view b) {
    return a.view() == b;
  }

  // Makes room for `capacity` bytes in all; appending within it keeps the
  // bytes where they are.
  void reserve(std::size_t capacity);
  // Appends `text`, which must not view this text.
  Text& append(std::string_view text);
  // Appends `value` in decimal digits.
  Text& append_decimal(std::uint64_t value);
  Text& operator+=(std::string_view text) { return append(text); }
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
  bool on_heap() const { return data_ != inline_; }

  char* data_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = kInline;
  char inline_[kInline];
};

// The parts one after another.
Text concat(std::initializer_list<std::string_view> parts);

}  // namespace quorvel
