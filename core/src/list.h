// A growable array: the one container of the core.
//
// The core keeps about fifteen kinds of element in arrays. With the standard
// vector, each kind instantiates a family of allocator, iterator and
// relocation templates, which every user compiles on every clean build;
// this array instantiates a few small members per kind and nothing else
// (figures: docs/compile-cost.md). It holds what the core stores: elements
// whose move neither throws nor needs the old object afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <utility>

namespace quorvel {

template <typename T>
class List {
 public:
  List() = default;
  // Delegating to List() makes the destructor run if a copy throws, so
  // the elements copied so far are destroyed and the buffer freed.
  List(std::initializer_list<T> init) : List() {
    append(init.begin(), init.end());
  }
  List(const List& other) : List() { append(other.begin(), other.end()); }
  List(List&& other) noexcept
      : data_(other.data_), size_(other.size_), capacity_(other.capacity_) {
    other.data_ = nullptr;
    other.size_ = other.capacity_ = 0;
  }
  List& operator=(List other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
    return *this;
  }
  ~List() {
    truncate(0);
    // Most lists of an item (attributes, bounds, a variant's fields) stay
    // empty and never allocate; the test spares them the call.
    if (data_ != nullptr) ::operator delete(data_);
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::size_t capacity() const { return capacity_; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }

  friend bool operator==(const List& a, const List& b) {
    if (a.size_ != b.size_) return false;
    for (std::size_t i = 0; i < a.size_; ++i) {
      if (!(a.data_[i] == b.data_[i])) return false;
    }
    return true;
  }

  void reserve(std::size_t count) {
    if (count > capacity_) grow(count);
  }
  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may refer to an element: build before moving them.
      T value(std::forward<Args>(args)...);
      grow(capacity_ == 0 ? 4 : 2 * capacity_);
      return *new (data_ + size_++) T(std::move(value));
    }
    return *new (data_ + size_++) T(std::forward<Args>(args)...);
  }
  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }
  // Copies [first, last), which may be elements of this array.
  void append(const T* first, const T* last) {
    std::size_t count = static_cast<std::size_t>(last - first);
    if (capacity_ - size_ < count) first = grow_keeping(first, count);
    for (last = first + count; first != last; ++first) {
      new (data_ + size_++) T(*first);
    }
  }
  // Inserts `value` before `at`, moving the later elements up one place.
  void insert(const T* at, T value) {
    std::size_t index = static_cast<std::size_t>(at - data_);
    emplace_back(std::move(value));
    for (std::size_t i = size_ - 1; i > index; --i) {
      std::swap(data_[i], data_[i - 1]);
    }
  }
  void pop_back() { data_[--size_].~T(); }
  // Destroys the elements from `count` on.
  void truncate(std::size_t count) {
    while (size_ > count) data_[--size_].~T();
  }
  void clear() { truncate(0); }
  // `value` is a copy, so it may be one of the elements.
  void resize(std::size_t count, T value = T()) {
    reserve(count);
    while (size_ < count) new (data_ + size_++) T(value);
    truncate(count);
  }
  void assign(std::size_t count, T value) {
    clear();
    resize(count, std::move(value));
  }

 private:
  void grow(std::size_t capacity) {
    T* moved = static_cast<T*>(::operator new(capacity * sizeof(T)));
    for (std::size_t i = 0; i < size_; ++i) {
      new (moved + i) T(std::move(data_[i]));
      data_[i].~T();
    }
    ::operator delete(data_);
    data_ = moved;
    capacity_ = capacity;
  }

  // Makes room for `count` more elements, at least doubling the capacity;
  // returns where `first` is now, which moves when it is an element.
  [[gnu::noinline]] const T* grow_keeping(const T* first, std::size_t count) {
    std::uintptr_t at = reinterpret_cast<std::uintptr_t>(first) -
                        reinterpret_cast<std::uintptr_t>(data_);
    bool own = at < size_ * sizeof(T);
    std::size_t doubled = 2 * capacity_;
    grow(doubled > size_ + count ? doubled : size_ + count);
    return own ? data_ + at / sizeof(T) : first;
  }

  T* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// A borrowed constant array, or nothing.
template <typename T>
class View {
 public:
  View() = default;
  template <std::size_t N>
  View(const T (&array)[N]) : data_(array), size_(N) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace quorvel
