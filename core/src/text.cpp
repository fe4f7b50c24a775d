#include "text.h"

#include <cstring>
#include <new>
#include <utility>

namespace quorvel {

Text::Text(Str text) {
  reserve(text.size());
  append(text);
}

Text::Text(const Text& other) : Text(other.view()) {}

Text::Text(Text&& other) noexcept { *this = std::move(other); }

Text& Text::operator=(const Text& other) {
  if (this != &other) {
    clear();
    reserve(other.size_);
    append(other.view());
  }
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this == &other) return *this;
  if (on_heap()) ::operator delete(data_);
  if (other.on_heap()) {
    data_ = other.data_;
    capacity_ = other.capacity_;
    other.data_ = other.inline_;
    other.capacity_ = kInline;
  } else {
    data_ = inline_;
    capacity_ = kInline;
    if (other.size_ != 0) std::memcpy(inline_, other.inline_, other.size_);
  }
  size_ = other.size_;
  other.size_ = 0;
  return *this;
}

Text::~Text() {
  if (on_heap()) ::operator delete(data_);
}

char* Text::move_to(std::size_t capacity) {
  auto* moved = static_cast<char*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(moved, data_, size_);
  char* left = on_heap() ? data_ : nullptr;
  data_ = moved;
  capacity_ = capacity;
  return left;
}

std::size_t Text::grown(std::size_t count) const {
  std::size_t doubled = 2 * capacity_;
  std::size_t needed = size_ + count;
  return doubled > needed ? doubled : needed;
}

void Text::reserve(std::size_t capacity) {
  if (capacity > capacity_) ::operator delete(move_to(capacity));
}

void Text::grow(std::size_t count) { ::operator delete(move_to(grown(count))); }

Text& Text::append(Str text) {
  std::size_t count = text.size();
  if (count == 0) return *this;
  // The buffer that growing leaves is freed only after the copy, so that
  // `text` may view this text.
  char* left = nullptr;
  if (capacity_ - size_ < count) left = move_to(grown(count));
  std::memcpy(data_ + size_, text.data(), count);
  size_ += count;
  if (left != nullptr) ::operator delete(left);
  return *this;
}

Text& Text::append_decimal(std::uint64_t value) {
  char digits[20];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  char* at = extend(count);
  while (count > 0) *at++ = digits[--count];
  return *this;
}

Text concat(std::initializer_list<Str> parts) {
  std::size_t size = 0;
  for (Str part : parts) size += part.size();
  Text out;
  out.reserve(size);
  for (Str part : parts) out.append(part);
  return out;
}

}  // namespace quorvel
