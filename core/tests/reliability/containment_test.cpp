// Failure containment at the C interface: whatever goes wrong inside a call
// (a generator's stop, a parse error, a malformed buffer, an allocation
// failure, an exception from anywhere, a broken internal invariant) comes
// back as one status with a message; nothing aborts, leaks or unwinds out.
//
// Faults are injected through this program's own `operator new`: a call can
// be made to fail at its k-th allocation, once or from then on, with
// std::bad_alloc or another exception, for every k the call reaches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "entry_points.h"
#include "lexer.h"
#include "quorvel/abi.h"
#include "tokens.h"
#include "wire.h"
#include "wire_input.h"

namespace {

enum class Fault { BadAlloc, LengthError, LogicError, NotAnException };

// The injector's state: per thread, so gtest's own allocations on other
// threads never see it. Armed only around one C call at a time.
struct Injector {
  bool armed = false;
  long countdown = 0;       // allocations left before the fault
  bool persistent = false;  // keep failing after the first fault
  bool fired = false;
  Fault fault = Fault::BadAlloc;
};
thread_local Injector injector;

void maybe_fail() {
  Injector& in = injector;
  if (!in.armed) return;
  if (in.countdown > 0) {
    --in.countdown;
    return;
  }
  in.fired = true;
  // The exceptions' own messages allocate: build them with the injector
  // off.
  in.armed = false;
  std::length_error length("injected length error");
  std::logic_error logic("injected broken invariant");
  in.armed = in.persistent;
  switch (in.fault) {
    case Fault::BadAlloc:
      throw std::bad_alloc();
    case Fault::LengthError:
      throw length;
    case Fault::LogicError:
      throw logic;
    case Fault::NotAnException:
      throw 7;
  }
}

}  // namespace

void* operator new(std::size_t size) {
  maybe_fail();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quorvel {
namespace {

struct Answer {
  int32_t status = -1;
  std::string bytes;
  bool null_answer = false;
};

Answer call(AbiFn fn, std::string_view input) {
  uint8_t* data = nullptr;
  size_t len = 0;
  Answer a;
  a.status = fn(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                &data, &len);
  a.null_answer = data == nullptr;
  if (data != nullptr) {
    a.bytes.assign(reinterpret_cast<const char*>(data), len);
    quorvel_free(data, len);
  }
  return a;
}

std::string host_input(std::string_view source) {
  lexer::Lexed lexed = lexer::lex(source);
  EXPECT_TRUE(lexed.ok) << lexed.error.message;
  return std::string(wire::encode_input(lexed.stream));
}

// Declarations every generator expands (each its own), so that a fault can
// strike anywhere along the way to a full answer.
std::string input_for(std::string_view generator) {
  if (generator == "ConfigDisplay" ||
      generator == "deserialize_default_on_error") {
    return host_input(
        "#[derive(X)] /// doc\n pub struct S { #[cfg_display(debug_fmt)] "
        "pub a: Option<u8>, #[serde(default)] b: Vec<String>, c: u8 }");
  }
  if (generator == "MatchEachVariantMacro") {
    return host_input("enum E { A(u8), B(String), C(Vec<u8>) }");
  }
  if (generator == "FakeEncode" || generator == "FakeDecode" ||
      generator == "PartialClone") {
    return host_input(
        "pub struct S<'a, T: Clone + 'a, const N: usize = 3> where T: Send "
        "{ #[partial_clone(default)] a: &'a T, b: [u8; N], r#type: u8 }");
  }
  return host_input(
      "#[repr(u8)] enum E { A = 1, #[value_enum(skip)] B, r#C, D = 1 << 2 }");
}

// One run with a fault at allocation `k`; false once the call finishes
// before allocation `k`, so nothing was injected.
bool run_with_fault(const EntryPoint& g, const std::string& input, long k,
                    Fault fault, bool persistent, const Answer& clean) {
  uint8_t* data = nullptr;
  size_t len = 0;
  injector = Injector{true, k, persistent, false, fault};
  int32_t status = g.fn(reinterpret_cast<const uint8_t*>(input.data()),
                        input.size(), &data, &len);
  bool fired = injector.fired;
  injector = Injector{};
  Answer a;
  a.status = status;
  a.null_answer = data == nullptr;
  if (data != nullptr) {
    a.bytes.assign(reinterpret_cast<const char*>(data), len);
    quorvel_free(data, len);
  }
  SCOPED_TRACE(std::string(g.name) + ", fault at allocation " +
               std::to_string(k) + (persistent ? " onwards" : ""));
  if (!fired) {
    // Nothing failed: the answer is the clean one.
    EXPECT_EQ(a.status, clean.status);
    EXPECT_EQ(a.bytes, clean.bytes);
    return false;
  }
  if (a.status == QUORVEL_NO_MEMORY) {
    // Only when even the message could not be built.
    EXPECT_TRUE(a.null_answer);
    EXPECT_TRUE(fault == Fault::BadAlloc || persistent);
    return true;
  }
  EXPECT_EQ(a.status, QUORVEL_FAILURE);
  switch (fault) {
    case Fault::BadAlloc:
      EXPECT_EQ(a.bytes, "quorvel core: out of memory");
      break;
    case Fault::LengthError:
      EXPECT_EQ(a.bytes,
                "internal error in quorvel core: injected length error");
      break;
    case Fault::LogicError:
      EXPECT_EQ(a.bytes,
                "internal error in quorvel core: injected broken invariant");
      break;
    case Fault::NotAnException:
      EXPECT_EQ(a.bytes, "internal error in quorvel core");
      break;
  }
  return true;
}

// Every allocation of every generator's call fails in turn, with each kind
// of fault, once and from then on.
TEST(Containment, FaultAtEveryAllocationBecomesOneMessage) {
  std::size_t injected = 0;
  for (const EntryPoint& g : kEntryPoints) {
    std::string input = input_for(g.name);
    Answer clean = call(g.fn, input);
    ASSERT_EQ(clean.status, QUORVEL_OK) << g.name << ": " << clean.bytes;
    for (Fault fault : {Fault::BadAlloc, Fault::LengthError, Fault::LogicError,
                        Fault::NotAnException}) {
      for (bool persistent : {false, true}) {
        long k = 0;
        while (run_with_fault(g, input, k, fault, persistent, clean)) {
          ++k;
          ++injected;
        }
        EXPECT_GT(k, 0) << g.name << ": no allocation reached";
      }
    }
  }
  std::printf("  %zu faults injected, each contained\n", injected);
}

// A generator's own stop and a parse error: the message, character for
// character, and nothing else.
TEST(Containment, StopsAndParseErrorsAreMessages) {
  Answer a = call(quorvel_enum_display, host_input("struct S;"));
  EXPECT_EQ(a.status, QUORVEL_FAILURE);
  EXPECT_EQ(a.bytes,
            "EnumDisplay derive macro can only be applied to enums; S is not "
            "an enum");
  a = call(quorvel_fake_encode, host_input("struct S { a: }"));
  EXPECT_EQ(a.status, QUORVEL_FAILURE);
  EXPECT_EQ(a.bytes,
            "Unable to parse input: Error(\"expected type, found end of "
            "input\")");
}

// Writes wire records by hand.
struct Bytes {
  std::string s;
  Bytes& u8(std::uint8_t v) {
    s.push_back(static_cast<char>(v));
    return *this;
  }
  Bytes& u32(std::uint32_t v) {
    for (int k = 0; k < 4; ++k) u8(static_cast<std::uint8_t>(v >> (8 * k)));
    return *this;
  }
  Bytes& ident(std::string_view t) {
    u8(wire::kIdent).u32(0).u32(static_cast<std::uint32_t>(t.size()));
    s.append(t);
    return *this;
  }
};

// Every kind of malformed buffer, in every generator.
TEST(Containment, MalformedBuffersAreMessages) {
  const std::string truncated_text =
      Bytes{}.u8(wire::kIdent).u32(0).u32(9).s + "ab";
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"unknown tag", Bytes{}.ident("struct").u8(0x7F).s},
      {"tag of an output record", Bytes{}.u8(wire::kCopy).u32(0).s},
      {"truncated OPEN", Bytes{}.u8(wire::kOpen).u8(2).s},
      {"truncated text", truncated_text},
      {"truncated punctuation", Bytes{}.u8(wire::kAlone).u32(0).s},
      {"CLOSE without OPEN", Bytes{}.ident("struct").u8(wire::kClose).s},
      {"unclosed group",
       Bytes{}.ident("struct").u8(wire::kOpen).u8(2).u32(1).s},
      {"invalid delimiter",
       Bytes{}.u8(wire::kOpen).u8(9).u32(0).u8(wire::kClose).s},
      {"invalid punctuation", Bytes{}.u8(wire::kAlone).u32(0).u8('a').s},
      {"empty text", Bytes{}.ident("").s},
  };
  for (const EntryPoint& g : kEntryPoints) {
    for (const Case& c : cases) {
      Answer a = call(g.fn, c.bytes);
      EXPECT_EQ(a.status, QUORVEL_FAILURE) << g.name << ": " << c.what;
      EXPECT_EQ(a.bytes.rfind("malformed token buffer: ", 0), 0u)
          << g.name << ": " << c.what << ": " << a.bytes;
    }
    // A null input with a length, and null answer slots.
    uint8_t* data = nullptr;
    size_t len = 0;
    EXPECT_EQ(g.fn(nullptr, 4, &data, &len), QUORVEL_FAILURE);
    if (data != nullptr) quorvel_free(data, len);
    EXPECT_EQ(g.fn(nullptr, 0, nullptr, nullptr), QUORVEL_NO_MEMORY);
    EXPECT_EQ(g.fn(nullptr, 0, &data, nullptr), QUORVEL_NO_MEMORY);
  }
}

}  // namespace
}  // namespace quorvel
