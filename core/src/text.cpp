/*
 * Keeps the bytes in the object's inline buffer until they outgrow it, then in a block from
 * operator new; data_ points at whichever is in use. An append that does not fit goes through grow
 * and reserve, which moves the bytes, before it copies.
 */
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
    // Emptied first, so that reserve does not copy bytes about to be replaced.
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
    // Back to its inline buffer, so the source's destructor does not free the block taken over.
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

void Text::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  auto* moved = static_cast<char*>(::operator new(capacity));
  if (size_ != 0) std::memcpy(moved, data_, size_);
  if (on_heap()) ::operator delete(data_);
  data_ = moved;
  capacity_ = capacity;
}

void Text::grow(std::size_t count) {
  std::size_t doubled = 2 * capacity_;
  std::size_t needed = size_ + count;
  // With 10 of 16 bytes used, 10 more give 32 (doubled), but 40 more give 50 (needed).
  reserve(doubled > needed ? doubled : needed);
}

Text& Text::append(Str text) {
  std::size_t count = text.size();
  if (capacity_ - size_ < count) return append_growing(text);
  if (count != 0) std::memcpy(data_ + size_, text.data(), count);
  size_ += count;
  return *this;
}

Text& Text::append_growing(Str text) {
  // `text` may view this text: find it again in the new buffer.
  std::uintptr_t at = reinterpret_cast<std::uintptr_t>(text.data()) -
                      reinterpret_cast<std::uintptr_t>(data_);
  // An address below data_ wraps to a huge offset, so one comparison covers both sides.
  bool own = at < size_;
  grow(text.size());
  return append(own ? Str(data_ + at, text.size()) : text);
}

Text& Text::append_decimal(std::uint64_t value) {
  // The largest 64-bit value has 20 digits.
  char digits[20];
  std::size_t count = 0;
  do {
    // Lowest digit first: 305 is stored as 5, 0, 3 and written out from the back. Zero still
    // yields one digit.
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
