// Every generator called from many threads at once on the same inputs, as
// the host may: each answer must be byte-identical to the one a lone call
// gives. Built alone under ThreadSanitizer (QUORVEL_TSAN) in the test
// command, and with the other tests under the address sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "entry_points.h"
#include "lexer.h"
#include "quorvel/abi.h"
#include "wire.h"
#include "wire_input.h"

namespace quorvel {
namespace {

// Inputs that every generator expands, or stops on with a message.
constexpr const char* kSources[] = {
    "#[repr(u8)] pub enum Mode { Fast = 1, #[value_enum(skip)] Slow, r#Type }",
    "enum Shape { Circle(f64), Square(u32), Named(String) }",
    "#[derive(Debug)] /// doc\n pub struct Config<'a, T: Clone = u8, const N: "
    "usize = 2> where T: Send { #[cfg_display(debug_fmt)] pub a: Option<T>, "
    "#[partial_clone(default)] b: [&'a str; N], #[cfg(unix)] c: u8 }",
    "struct Plain { a: u8, b: String }",
    "struct Tuple(u8, #[partial_clone(partial)] Vec<u8>);",
    "union U { a: u8, b: u32 }",
    "struct Broken { a: }",
    "enum E { A, B(u8) }",
};

struct Answer {
  int32_t status = -1;
  std::string bytes;
  bool operator==(const Answer&) const = default;
};

Answer call(AbiFn fn, const std::string& input) {
  uint8_t* data = nullptr;
  size_t len = 0;
  Answer a;
  a.status = fn(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
                &data, &len);
  if (data != nullptr) {
    a.bytes.assign(reinterpret_cast<const char*>(data), len);
    quorvel_free(data, len);
  }
  return a;
}

TEST(Threads, ConcurrentCallsGiveIdenticalAnswers) {
  std::vector<std::string> inputs;
  for (const char* source : kSources) {
    lexer::Lexed lexed = lexer::lex(source);
    ASSERT_TRUE(lexed.ok) << lexed.error.message;
    inputs.push_back(std::string(wire::encode_input(lexed.stream)));
  }
  std::size_t n = std::size(kEntryPoints) * inputs.size();
  auto entry_of = [&](std::size_t i) {
    return kEntryPoints[i / inputs.size()].fn;
  };

  // The threads start before any other call of this process, so that they
  // also race through the first calls, which fill the core's shared tables
  // (the lexed code fragments); each keeps its first round's answers and
  // holds the later rounds against them.
  constexpr int kThreads = 16;
  constexpr int kRounds = 20;
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::vector<Answer>> first(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<Answer>& mine = first[static_cast<std::size_t>(t)];
      mine.resize(n);
      // Start together, so that the calls overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; ++round) {
        // Each thread walks the calls from its own starting point.
        for (std::size_t k = 0; k < n; ++k) {
          std::size_t i = (k + static_cast<std::size_t>(t) * 7) % n;
          Answer answer = call(entry_of(i), inputs[i % inputs.size()]);
          if (round == 0) {
            mine[i] = std::move(answer);
          } else if (!(answer == mine[i])) {
            mismatches.fetch_add(1);
          }
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  // The answers of lone calls, one per generator and input.
  for (std::size_t i = 0; i < n; ++i) {
    Answer expected = call(entry_of(i), inputs[i % inputs.size()]);
    for (const std::vector<Answer>& mine : first) {
      EXPECT_EQ(mine[i], expected) << "call " << i;
    }
  }
  std::printf("  %d threads x %d rounds x %zu calls\n", kThreads, kRounds, n);
}

// Declarations nested past the stack budget, parsed on threads of the
// core's own, from many threads at once.
TEST(Threads, ConcurrentDeepParsesGiveIdenticalAnswers) {
  constexpr int kLevels = 20000;
  std::string source = "struct S { a: ";
  for (int i = 0; i < kLevels; ++i) source += "Vec<";
  source += "u8";
  for (int i = 0; i < kLevels; ++i) source += ">";
  source += " }";
  lexer::Lexed lexed = lexer::lex(source);
  ASSERT_TRUE(lexed.ok) << lexed.error.message;
  std::string input(wire::encode_input(lexed.stream));
  Answer expected = call(quorvel_fake_encode, input);
  ASSERT_EQ(expected.status, QUORVEL_OK);

  constexpr int kThreads = 8;
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 2; ++round) {
        if (!(call(quorvel_fake_encode, input) == expected)) {
          mismatches.fetch_add(1);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace quorvel
