// Deeply nested declarations through the whole C interface (decode, parse,
// generate, encode) on a thread with a 2 MiB stack, the least the host may
// give: declarations nested as deep as rustc takes expand, whether the parse
// fits the caller's stack or runs again on a thread of its own.
#include <gtest/gtest.h>
#include <pthread.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "entry_points.h"
#include "lexer.h"
#include "nesting.h"
#include "parser.h"
#include "quorvel/abi.h"
#include "test_util.h"
#include "wire.h"
#include "wire_input.h"

namespace quorvel {
namespace {

constexpr std::size_t kHostStack = std::size_t{2} << 20;
constexpr std::string_view kTooDeep = "declaration nested too deeply";

using nesting::kNestings;
using nesting::Nesting;

// Host input for the declaration: lexed, invisible groups made.
std::string host_input(const std::string& source) {
  lexer::Lexed lexed = lexer::lex(source);
  EXPECT_TRUE(lexed.ok) << lexed.error.message;
  return std::string(
      wire::encode_input(testing::with_invisible_groups(lexed.stream)));
}

struct Outcome {
  bool parsed = false;
  std::string parse_error;
  // Per generator: empty when it expanded, else its message.
  std::vector<std::string> messages;
};

// Runs `job` on a thread with the host's smallest stack.
template <typename Job>
void on_host_stack(Job& job) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kHostStack);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    (*static_cast<Job*>(p))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, &job), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

Outcome expand_all(const std::string& input) {
  Outcome outcome;
  auto job = [&] {
    TokenStream decoded;
    Text error;
    if (!wire::decode(input, decoded, error)) {
      outcome.parse_error = "bad buffer: " + std::string(error);
      return;
    }
    Parsed<Item> item = parser::parse_item(decoded.slice());
    outcome.parsed = item.has_value();
    if (!item.has_value()) outcome.parse_error = item.error();
    for (const EntryPoint& g : kEntryPoints) {
      uint8_t* answer = nullptr;
      size_t answer_len = 0;
      int32_t status = g.fn(reinterpret_cast<const uint8_t*>(input.data()),
                            input.size(), &answer, &answer_len);
      std::string message;
      if (status == QUORVEL_FAILURE) {
        message.assign(reinterpret_cast<const char*>(answer), answer_len);
      } else if (status != QUORVEL_OK) {
        message = "status " + std::to_string(status);
      }
      if (answer != nullptr) quorvel_free(answer, answer_len);
      outcome.messages.push_back(message);
    }
  };
  on_host_stack(job);
  return outcome;
}

// The generators that take the declaration: the ones whose kind it is.
bool applies(std::string_view generator, bool is_enum) {
  if (generator == "FakeEncode" || generator == "FakeDecode" ||
      generator == "PartialClone") {
    return true;
  }
  if (generator == "ConfigDisplay" ||
      generator == "deserialize_default_on_error") {
    return !is_enum;
  }
  return is_enum;  // the enum derives (MatchEachVariantMacro aside)
}

// Every generator that takes the declaration, nested `levels` deep, expands
// on the host's smallest stack.
void expect_expands(const Nesting& nesting, int levels) {
  std::string source = nesting.source(levels);
  bool is_enum = source.find("enum E") != std::string::npos;
  Outcome outcome = expand_all(host_input(source));
  ASSERT_TRUE(outcome.parsed) << outcome.parse_error;
  for (std::size_t i = 0; i < std::size(kEntryPoints); ++i) {
    std::string_view name = kEntryPoints[i].name;
    if (!applies(name, is_enum) || name == "MatchEachVariantMacro") continue;
    bool generic = source.find("struct S<") != std::string::npos;
    bool tuple = source.find("struct S(") != std::string::npos;
    // Neither takes tuple structs; the attribute takes no generic ones.
    if ((name == "ConfigDisplay" || name == "deserialize_default_on_error") &&
        tuple) {
      continue;
    }
    if (name == "deserialize_default_on_error" && generic) continue;
    EXPECT_EQ(outcome.messages[i], "") << name;
  }
}

// One test per way, so that the slow sanitizer builds run them in parallel.
class DepthWay : public ::testing::TestWithParam<Nesting> {};

// Nesting that real code has, in every build, sanitizers and all.
TEST_P(DepthWay, ModerateNestingExpands) { expect_expands(GetParam(), 100); }

// rustc takes 10,000 nested parentheses; no way is cut off before that.
// Most ways run past the stack budget here and parse on a thread of their
// own.
TEST_P(DepthWay, TenThousandLevelsExpand) { expect_expands(GetParam(), 10000); }

INSTANTIATE_TEST_SUITE_P(Depth, DepthWay, ::testing::ValuesIn(kNestings),
                         [](const ::testing::TestParamInfo<Nesting>& info) {
                           std::string name;
                           for (const char* c = info.param.way; *c != 0; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c)))
                               name += *c;
                           }
                           return name;
                         });

// What real code nests parses within the budget on the caller's own stack,
// so that it never pays for a thread.
TEST(Depth, ModerateNestingFitsTheCallersStack) {
  for (const Nesting& nesting : kNestings) {
    std::string input = host_input(nesting.source(100));
    std::string error;
    auto job = [&] {
      TokenStream decoded;
      Text bad;
      if (!wire::decode(input, decoded, bad)) {
        error = "bad buffer: " + std::string(bad);
        return;
      }
      Parsed<Item> item = parser::parse_item_on_this_stack(
          decoded.slice(), parser::kStackBudget);
      if (!item.has_value()) error = item.error();
    };
    on_host_stack(job);
    EXPECT_EQ(error, "") << nesting.way;
  }
}

// Windows has no limit on a process's address space (RLIMIT_AS) that would
// make the start of the thread fail, so the test runs on POSIX systems only.
#if !defined(_WIN32)
// The address space the process now uses, from /proc/self/status.
std::size_t address_space_in_use() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmSize:") {
      std::size_t kib = 0;
      status >> kib;
      return kib << 10;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// When no thread can be started for a deep parse (here: no address space
// left for its stack), the parse stops with the nesting message and says
// why; nothing aborts.
TEST(Depth, NoThreadForADeepParseStopsWithTheMessage) {
  if (address_space_in_use() == 0) GTEST_SKIP() << "no /proc/self/status";
  std::string input = host_input(kNestings[0].source(100000));
  auto no_room_for_a_stack = [&] {
    TokenStream decoded;
    Text error;
    if (!wire::decode(input, decoded, error)) std::_Exit(2);
    std::size_t in_use = address_space_in_use();
    if (in_use == 0) std::_Exit(3);
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = in_use + (std::size_t{64} << 20);
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(4);
    Parsed<Item> item = parser::parse_item(decoded.slice());
    std::string expected =
        std::string(kTooDeep) + ": no thread could be started with the ";
    std::string_view message = item.has_value() ? "" : item.error();
    bool ok = !item.has_value() && message.rfind(expected, 0) == 0 &&
              message.find(" MiB of stack it needs") != std::string::npos;
    std::string shown(item.has_value() ? "parsed" : item.error());
    std::fprintf(stderr, "%s\n", shown.c_str());
    std::_Exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(no_room_for_a_stack(), ::testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
}  // namespace quorvel
