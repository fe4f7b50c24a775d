#include "text.h"

#include <cstring>
#include <new>

namespace quorvel {

Text::Text(std::string_view text) {
  reserve(text.size());
  append(text);
}

Text::Text(const Text& other) : Text(other.view()) {}

Text::~Text() { ::operator delete(data_); }

void Text::swap(Text& other) noexcept {
  char* data = data_;
  std::size_t size = size_;
  std::size_t capacity = capacity_;
  data_ = other.data_;
  size_ = other.size_;
  capacity_ = other.capacity_;
  other.data_ = data;
  other.size_ = size;
  other.capacity_ = capacity;
}

void Text::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto* moved = static_cast<char*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(moved, data_, size_);
  ::operator delete(data_);
  data_ = moved;
  capacity_ = capacity;
}

void Text::grow(std::size_t count) {
  std::size_t doubled = 2 * capacity_;
  std::size_t needed = size_ + count;
  reserve(doubled > needed ? doubled : needed < 16 ? 16 : needed);
}

Text& Text::append(std::string_view text) {
  if (!text.empty()) std::memcpy(extend(text.size()), text.data(), text.size());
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

Text concat(std::initializer_list<std::string_view> parts) {
  std::size_t size = 0;
  for (std::string_view part : parts) size += part.size();
  Text out;
  out.reserve(size);
  for (std::string_view part : parts) out.append(part);
  return out;
}

}  // namespace quorvel
