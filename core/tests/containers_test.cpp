// The core's own containers: List (list.h), Text (text.h) and Str (str.h).
// Texts longer than the inline buffer (16 bytes) live on the heap, so a
// read of a freed buffer shows under AddressSanitizer.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "list.h"
#include "str.h"
#include "test_util.h"
#include "text.h"

namespace quorvel {
namespace {

// `count` texts, the i-th being `i` in decimal after a prefix long enough to
// keep every one of them on the heap.
List<Text> heap_texts(std::size_t count) {
  List<Text> out;
  for (std::size_t i = 0; i < count; ++i) {
    Text t(Str("an element on the heap, number "));
    t.append_decimal(i);
    out.push_back(std::move(t));
  }
  return out;
}

std::string joined(const List<Text>& list) {
  std::string out;
  for (const Text& t : list) {
    out += std::string_view(t);
    out += ';';
  }
  return out;
}

// Counts live objects, to show that every element made is destroyed once.
struct Counted {
  static inline int live = 0;
  int value;
  explicit Counted(int v = 0) : value(v) { ++live; }
  Counted(const Counted& other) : value(other.value) { ++live; }
  Counted(Counted&& other) noexcept : value(other.value) { ++live; }
  Counted& operator=(const Counted&) = default;
  Counted& operator=(Counted&&) noexcept = default;
  ~Counted() { --live; }
};

// ---------------------------------------------------------------------------
// List

TEST(List, GrowsKeepingItsElements) {
  List<Text> list;
  EXPECT_TRUE(list.empty());
  std::size_t capacity = 0;
  int growths = 0;
  for (std::size_t i = 0; i < 100; ++i) {
    Text t(Str("x"));
    t.append_decimal(i);
    list.push_back(std::move(t));
    if (list.capacity() != capacity) {
      ++growths;
      EXPECT_GE(list.capacity(), 2 * capacity) << "at " << i;
      capacity = list.capacity();
    }
  }
  // Geometric growth: 4, 8, ..., 128.
  EXPECT_EQ(growths, 6);
  ASSERT_EQ(list.size(), 100u);
  for (std::size_t i = 0; i < 100; ++i) {
    EXPECT_EQ(std::string_view(list[i]), "x" + std::to_string(i));
  }
  EXPECT_EQ(list.front(), Str("x0"));
  EXPECT_EQ(list.back(), Str("x99"));
}

TEST(List, AppendsItsOwnElements) {
  struct Case {
    std::size_t size;
    std::size_t reserved;  // capacity before the append
    std::size_t from, to;  // the range of its own elements appended
  };
  // Appends that grow the buffer and appends that fit in it.
  const Case kCases[] = {
      {.size = 0, .reserved = 0, .from = 0, .to = 0},
      {.size = 1, .reserved = 1, .from = 0, .to = 1},
      {.size = 4, .reserved = 4, .from = 0, .to = 4},
      {.size = 5, .reserved = 8, .from = 0, .to = 5},
      {.size = 4, .reserved = 8, .from = 0, .to = 4},
      {.size = 6, .reserved = 6, .from = 2, .to = 5},
      {.size = 6, .reserved = 6, .from = 5, .to = 6},
      {.size = 33, .reserved = 33, .from = 1, .to = 33},
  };
  for (const Case& c : kCases) {
    List<Text> list = heap_texts(c.size);
    List<Text> expected = heap_texts(c.size);
    List<Text> copy = heap_texts(c.size);
    expected.append(copy.begin() + c.from, copy.begin() + c.to);

    List<Text> exact;
    exact.reserve(c.reserved);
    for (Text& t : list) exact.push_back(std::move(t));
    ASSERT_EQ(exact.capacity(), c.reserved);
    exact.append(exact.begin() + c.from, exact.begin() + c.to);
    EXPECT_EQ(joined(exact), joined(expected))
        << "size " << c.size << ", capacity " << c.reserved << ", range "
        << c.from << ".." << c.to;
  }
}

TEST(List, AddsOneOfItsOwnElements) {
  // push_back, resize and assign given an element of the list itself, with
  // the list full so that it grows.
  List<Text> list = heap_texts(4);
  ASSERT_EQ(list.size(), list.capacity());
  list.push_back(list[1]);
  EXPECT_EQ(list.back().view(), list[1].view());

  List<Text> resized = heap_texts(4);
  resized.resize(9, resized[2]);
  ASSERT_EQ(resized.size(), 9u);
  for (std::size_t i = 4; i < 9; ++i)
    EXPECT_EQ(resized[i].view(), resized[2].view());

  List<Text> assigned = heap_texts(4);
  List<Text> expected;
  expected.assign(6, assigned[3]);
  assigned.assign(6, assigned[3]);
  EXPECT_EQ(joined(assigned), joined(expected));
}

TEST(List, Inserts) {
  struct Case {
    std::size_t size;
    std::size_t at;
    const char* expected;
  };
  // Into an empty list, at the front, in the middle, at the end; four
  // elements fill the first buffer, so inserting the fifth grows it.
  const Case kCases[] = {
      {.size = 0, .at = 0, .expected = "new"},
      {.size = 3, .at = 0, .expected = "new 0 1 2"},
      {.size = 3, .at = 1, .expected = "0 new 1 2"},
      {.size = 3, .at = 3, .expected = "0 1 2 new"},
      {.size = 4, .at = 2, .expected = "0 1 new 2 3"},
      {.size = 4, .at = 4, .expected = "0 1 2 3 new"},
  };
  for (const Case& c : kCases) {
    List<Text> list;
    for (std::size_t i = 0; i < c.size; ++i) {
      list.emplace_back().append_decimal(i);
    }
    list.insert(list.begin() + c.at, Text(Str("new")));
    std::string text;
    for (const Text& t : list) {
      if (!text.empty()) text += ' ';
      text += std::string_view(t);
    }
    EXPECT_EQ(text, c.expected) << "size " << c.size << ", at " << c.at;
  }
}

TEST(List, TruncatesAndDestroysEachElementOnce) {
  struct Case {
    std::size_t size, count, left;
  };
  const Case kCases[] = {
      {.size = 5, .count = 2, .left = 2},
      {.size = 5, .count = 0, .left = 0},
      {.size = 5, .count = 5, .left = 5},
      // A count beyond the size changes nothing.
      {.size = 5, .count = 9, .left = 5},
      {.size = 0, .count = 0, .left = 0},
  };
  for (const Case& c : kCases) {
    {
      List<Counted> list;
      for (std::size_t i = 0; i < c.size; ++i) {
        list.emplace_back(static_cast<int>(i));
      }
      std::size_t capacity = list.capacity();
      list.truncate(c.count);
      EXPECT_EQ(list.size(), c.left) << "truncate(" << c.count << ")";
      EXPECT_EQ(Counted::live, static_cast<int>(c.left));
      EXPECT_EQ(list.capacity(), capacity);
      for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].value, static_cast<int>(i));
      }
    }
    EXPECT_EQ(Counted::live, 0);
  }
  {
    List<Counted> list;
    list.resize(7);
    list.pop_back();
    EXPECT_EQ(Counted::live, 6);
    list.clear();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_TRUE(list.empty());
  }
}

TEST(List, CopiesMovesAndCompares) {
  List<Text> a = heap_texts(5);
  List<Text> b(a);
  EXPECT_EQ(joined(b), joined(a));
  EXPECT_NE(b.data(), a.data());

  const Text* data = a.data();
  List<Text> moved(std::move(a));
  EXPECT_EQ(moved.data(), data);
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.capacity(), 0u);

  List<Text> assigned;
  assigned = moved;
  EXPECT_EQ(joined(assigned), joined(moved));
  const List<Text>& same = assigned;
  assigned = same;
  EXPECT_EQ(joined(assigned), joined(moved));
  assigned = std::move(moved);
  EXPECT_EQ(joined(assigned), joined(heap_texts(5)));

  // Equal in size and in each element.
  List<int> numbers{1, 2, 3};
  EXPECT_TRUE(numbers == (List<int>{1, 2, 3}));
  EXPECT_FALSE(numbers == (List<int>{1, 2, 4}));
  EXPECT_FALSE(numbers == (List<int>{1, 2}));
  EXPECT_FALSE(numbers == (List<int>{1, 2, 3, 4}));
  EXPECT_TRUE(List<int>() == List<int>{});
}

// ---------------------------------------------------------------------------
// Text

// Lengths on both sides of the inline limit.
const std::size_t kLengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 100};

std::string pattern(std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    out += static_cast<char>('a' + i % 26);
  }
  return out;
}

TEST(Text, HoldsInlineAndOnTheHeap) {
  for (std::size_t length : kLengths) {
    std::string expected = pattern(length);
    Text made(Str{expected});
    EXPECT_EQ(std::string_view(made), expected);
    EXPECT_EQ(made.size(), length);
    EXPECT_GE(made.capacity(), length);
    EXPECT_EQ(made.capacity() == 16, length <= 16) << length;

    // Byte by byte across the limit, and in two pieces.
    Text pushed;
    for (char c : expected) pushed.push_back(c);
    EXPECT_EQ(std::string_view(pushed), expected);
    Text pieces;
    pieces.append(Str{expected}.substr(0, length / 2));
    pieces += Str{expected}.substr(length / 2);
    EXPECT_EQ(std::string_view(pieces), expected);

    Text copy(made);
    EXPECT_EQ(copy, Str{expected});
    EXPECT_NE(copy.data(), made.data());
    Text assigned(Str("before"));
    assigned = made;
    EXPECT_EQ(assigned, Str{expected});
    const Text& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned, Str{expected});

    // A text on the heap keeps its buffer when moved; an inline one is
    // copied into the new text's own.
    const char* data = made.data();
    Text moved(std::move(made));
    EXPECT_EQ(moved, Str{expected});
    EXPECT_EQ(moved.data() == data, length > 16) << length;
    EXPECT_TRUE(made.empty());
    made += Str("reused");
    EXPECT_EQ(made, Str("reused"));
    Text target(Str{pattern(40)});
    target = std::move(moved);
    EXPECT_EQ(target, Str{expected});
  }
}

TEST(Text, AppendsAViewOfItself) {
  for (std::size_t length : kLengths) {
    std::string text = pattern(length);
    // The whole text, with and without room to grow into, and its tail.
    Text doubled(Str{text});
    doubled += doubled;
    EXPECT_EQ(std::string_view(doubled), text + text) << length;

    Text roomy(Str{text});
    roomy.reserve(2 * length + 1);
    const char* data = roomy.data();
    roomy.append(roomy);
    EXPECT_EQ(std::string_view(roomy), text + text) << length;
    EXPECT_EQ(roomy.data(), data);

    Text tail(Str{text});
    tail.append(tail.view().substr(length / 2));
    EXPECT_EQ(std::string_view(tail), text + text.substr(length / 2)) << length;
  }
}

TEST(Text, AppendsDecimals) {
  struct Case {
    std::uint64_t value;
    const char* digits;
  };
  const Case kCases[] = {
      {0, "0"},
      {7, "7"},
      {10, "10"},
      {4294967296, "4294967296"},
      {10000000000000000000u, "10000000000000000000"},
      {UINT64_MAX, "18446744073709551615"},
  };
  for (const Case& c : kCases) {
    Text alone;
    alone.append_decimal(c.value);
    EXPECT_EQ(alone, Str(c.digits));
    // After 15 bytes, the digits cross the inline limit.
    Text after(Str("fifteen bytes: "));
    after.append_decimal(c.value).append(Str("."));
    EXPECT_EQ(std::string_view(after),
              std::string("fifteen bytes: ") + c.digits + ".");
  }
}

TEST(Text, ReservesExtendsAndClears) {
  Text t(Str("abc"));
  t.reserve(64);
  EXPECT_EQ(t.capacity(), 64u);
  EXPECT_EQ(t, Str("abc"));
  const char* data = t.data();
  char* at = t.extend(61);
  EXPECT_EQ(at, t.data() + 3);
  for (int i = 0; i < 61; ++i) at[i] = 'x';
  EXPECT_EQ(t.data(), data);
  EXPECT_EQ(t.size(), 64u);
  t.reserve(10);
  EXPECT_EQ(t.capacity(), 64u);
  // One more byte doubles the capacity.
  t.push_back('y');
  EXPECT_EQ(t.capacity(), 128u);
  EXPECT_EQ(std::string_view(t), "abc" + std::string(61, 'x') + "y");
  t.clear();
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.capacity(), 128u);

  EXPECT_EQ(concat({}), Str(""));
  EXPECT_EQ(concat({"a", "", pattern(20), "b"}), Str("a" + pattern(20) + "b"));
}

// ---------------------------------------------------------------------------
// Str

TEST(Str, OrdersAsTheStandardViewDoes) {
  // Pairs in order; each is also checked reversed and against itself.
  const std::string_view kOrdered[][2] = {
      {"", "a"},
      {"a", "b"},
      {"a", "ab"},
      {"ab", "b"},
      {"abc", "abd"},
      {"Z", "a"},
      {std::string_view("a\0", 2), "a\x01"},
      {"a", std::string_view("a\0", 2)},
      // Bytes compare unsigned: non-ASCII after ASCII.
      {"z", "\xc3\xa9"},
      {"\x7f", "\x80"},
  };
  for (const auto& pair : kOrdered) {
    Str a = pair[0], b = pair[1];
    EXPECT_TRUE(a < b) << pair[0] << " < " << pair[1];
    EXPECT_FALSE(b < a) << pair[1] << " < " << pair[0];
    EXPECT_FALSE(a < a) << pair[0];
    EXPECT_FALSE(a == b) << pair[0] << " == " << pair[1];
    EXPECT_TRUE(a == Str(std::string(pair[0]))) << pair[0];
    EXPECT_EQ(a < b, pair[0] < pair[1]);
  }
}

TEST(Str, ReadsText) {
  Str s("struct S;");
  EXPECT_EQ(s.size(), 9u);
  EXPECT_EQ(s.front(), 's');
  EXPECT_EQ(s.back(), ';');
  EXPECT_EQ(s.substr(7), Str("S;"));
  EXPECT_EQ(s.substr(0, 6), Str("struct"));
  EXPECT_EQ(s.substr(7, 100), Str("S;"));
  EXPECT_TRUE(s.substr(9).empty());
  EXPECT_EQ(s.find(' '), 6u);
  EXPECT_EQ(s.find('S', 7), 7u);
  EXPECT_EQ(s.find('s', 1), Str::npos);
  EXPECT_EQ(s.find(' ', 9), Str::npos);
  EXPECT_TRUE(s.starts_with("struct"));
  EXPECT_TRUE(s.starts_with(""));
  EXPECT_FALSE(s.starts_with("struct S;;"));
  EXPECT_FALSE(s.starts_with("enum"));
  EXPECT_TRUE(Str().empty());
  EXPECT_EQ(Str(), Str(""));
  // Converts both ways with the standard types.
  std::string owned = s;
  EXPECT_EQ(owned, "struct S;");
  EXPECT_EQ(Str(owned), s);
  static_assert(Str("abc").size() == 3);
}

}  // namespace
}  // namespace quorvel
