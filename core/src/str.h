// Borrowed text: a pointer and a length, like Rust's &str, and the one text
// view of the core.
//
// The standard string view's header brings char traits, hashing and stream
// declarations that every unit compiles and the core never uses (figures:
// docs/compile-cost.md); the core reads text with these few members. Anything
// with `data()` and `size()` (the standard string and string view, Text)
// converts to a Str, and a Str converts to anything built from a pointer and a
// length, so tests and tools keep using the standard types.
#pragma once

#include <cstddef>

namespace quorvel {

class Str {
 public:
  static constexpr std::size_t npos = ~std::size_t{0};

  constexpr Str() = default;
  constexpr Str(const char* data, std::size_t size)
      : data_(data), size_(size) {}
  constexpr Str(const char* text) : data_(text), size_(length(text)) {}
  template <typename S>
  requires requires(const S& s) {
    static_cast<const char*>(s.data());
    static_cast<std::size_t>(s.size());
  }
  constexpr Str(const S& s) : data_(s.data()), size_(s.size()) {}

  template <typename V>
  requires requires(const char* data, std::size_t size) { V(data, size); }
  constexpr operator V() const { return V(data_, size_); }

  constexpr const char* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const char* begin() const { return data_; }
  constexpr const char* end() const { return data_ + size_; }
  constexpr char operator[](std::size_t i) const { return data_[i]; }
  constexpr char front() const { return data_[0]; }
  constexpr char back() const { return data_[size_ - 1]; }

  // The bytes from `at` on, at most `count` of them; `at` must be at most
  // the size.
  constexpr Str substr(std::size_t at, std::size_t count = npos) const {
    std::size_t left = size_ - at;
    return Str(data_ + at, count < left ? count : left);
  }
  // The position of the first `c` from `from` on, or npos.
  constexpr std::size_t find(char c, std::size_t from = 0) const {
    for (std::size_t i = from; i < size_; ++i) {
      if (data_[i] == c) return i;
    }
    return npos;
  }
  constexpr bool starts_with(Str prefix) const {
    return size_ >= prefix.size_ && Str(data_, prefix.size_) == prefix;
  }

  friend constexpr bool operator==(Str a, Str b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (a.data_[i] != b.data_[i]) return false;
    }
    return true;
  }
  // Byte order, as the standard view compares.
  friend constexpr bool operator<(Str a, Str b) {
    std::size_t common = a.size_ < b.size_ ? a.size_ : b.size_;
    for (std::size_t i = 0; i < common; ++i) {
      if (a.data_[i] != b.data_[i]) {
        return static_cast<unsigned char>(a.data_[i]) <
               static_cast<unsigned char>(b.data_[i]);
      }
    }
    return a.size_ < b.size_;
  }

 private:
  // GCC and Clang fold the length of a literal while compiling; a loop
  // would be compiled into every caller.
  static constexpr std::size_t length(const char* text) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_strlen(text);
#else
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
#endif
  }

  const char* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorvel
