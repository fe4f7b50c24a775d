// Deeply nested declarations through the whole C interface (decode, parse,
// generate, encode) on a thread with a 2 MiB stack, the least the host may
// give: each call expands, or stops with the parser's nesting message.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "entry_points.h"
#include "lexer.h"
#include "parser.h"
#include "quorvel/abi.h"
#include "test_util.h"
#include "wire.h"

namespace quorvel {
namespace {

constexpr std::size_t kHostStack = std::size_t{2} << 20;
constexpr std::string_view kTooDeep = "declaration nested too deeply";

std::string repeat(std::string_view s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One way a declaration nests: its text at depth `n`, around `__open` /
// `__close` for invisible groups.
struct Nesting {
  const char* way;
  std::string (*source)(int n);
};

const Nesting kNestings[] = {
    {"parenthesized types",
     [](int n) {
       return "struct S { a: " + repeat("(", n) + "u8" + repeat(")", n) + " }";
     }},
    {"invisible groups around a type",
     [](int n) {
       return "struct S { a: " + repeat("__open ", n) + "u8" +
              repeat(" __close", n) + " }";
     }},
    {"attribute arguments",
     [](int n) {
       return "#[doc" + repeat("(", n) + repeat(")", n) +
              "] struct S { a: u8 }";
     }},
    {"generic arguments",
     [](int n) {
       return "struct S { a: " + repeat("Vec<", n) + "u8" + repeat(">", n) +
              " }";
     }},
    {"bounds of a type parameter",
     [](int n) {
       return "struct S<T: " + repeat("Tr<", n) + "u8" + repeat(">", n) +
              "> { a: T }";
     }},
    {"default of a type parameter",
     [](int n) {
       return "struct S<T = " + repeat("Vec<", n) + "u8" + repeat(">", n) +
              "> { a: T }";
     }},
    {"where clause",
     [](int n) {
       return "struct S<T> where T: " + repeat("Tr<", n) + "u8" +
              repeat(">", n) + " { a: T }";
     }},
    {"qualified paths",
     [](int n) {
       return "struct S { a: " + repeat("<", n) + "u8" +
              repeat(" as Tr>::X", n) + " }";
     }},
    {"array types",
     [](int n) {
       return "struct S { a: " + repeat("[", n) + "u8" + repeat("; 1]", n) +
              " }";
     }},
    {"slice types",
     [](int n) {
       return "struct S { a: " + repeat("&[", n) + "u8" + repeat("]", n) + " }";
     }},
    {"tuple types",
     [](int n) {
       return "struct S(" + repeat("(", n) + "u8" + repeat(",)", n) + ");";
     }},
    {"references",
     [](int n) {
       return "struct S<'a> { a: " + repeat("&'a mut ", n) + "u8 }";
     }},
    {"raw pointers",
     [](int n) { return "struct S { a: " + repeat("*const ", n) + "u8 }"; }},
    {"function pointers",
     [](int n) { return "struct S { a: " + repeat("fn() -> ", n) + "u8 }"; }},
    {"trait objects",
     [](int n) {
       return "struct S { a: " + repeat("Box<dyn Tr<", n) + "u8" +
              repeat(">>", n) + " }";
     }},
    {"array lengths",
     [](int n) {
       return "struct S { a: [u8; " + repeat("(", n) + "1" + repeat(")", n) +
              "] }";
     }},
    {"discriminant: parentheses",
     [](int n) {
       return "enum E { A = " + repeat("(", n) + "1" + repeat(")", n) + " }";
     }},
    {"discriminant: prefix operators",
     [](int n) { return "enum E { A = " + repeat("- ", n) + "1 }"; }},
    {"discriminant: binary operators",
     [](int n) {
       return "enum E { A = " + repeat("1 + (", n) + "1" + repeat(")", n) +
              " }";
     }},
    {"discriminant: calls",
     [](int n) {
       return "enum E { A = " + repeat("f(", n) + "1" + repeat(")", n) + " }";
     }},
    {"discriminant: arrays and indexing",
     [](int n) {
       return "enum E { A = " + repeat("[", n) + "1" + repeat("][0]", n) + " }";
     }},
    {"discriminant: blocks",
     [](int n) {
       return "enum E { A = " + repeat("{", n) + "1" + repeat("}", n) + " }";
     }},
    {"discriminant: else-if chain",
     [](int n) {
       return "enum E { A = if a { 1 } " + repeat("else if a { 1 } ", n) +
              "else { 2 } }";
     }},
    {"discriminant: closures",
     [](int n) { return "enum E { A = " + repeat("|x| ", n) + "1 }"; }},
    {"discriminant: invisible groups",
     [](int n) {
       return "enum E { A = " + repeat("__open ", n) + "1" +
              repeat(" __close", n) + " }";
     }},
};

// Host input for the declaration: lexed, invisible groups made.
std::string host_input(const std::string& source) {
  lexer::Lexed lexed = lexer::lex(source);
  EXPECT_TRUE(lexed.ok) << lexed.error.message;
  return wire::encode_input(testing::with_invisible_groups(lexed.stream));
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
    std::string error;
    if (!wire::decode(input, decoded, error)) {
      outcome.parse_error = "bad buffer: " + error;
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

TEST(Depth, TenThousandLevelsExpandOrStopWithAMessage) {
  for (const Nesting& nesting : kNestings) {
    std::string source = nesting.source(10000);
    Outcome outcome = expand_all(host_input(source));
    SCOPED_TRACE(nesting.way);
    if (!outcome.parsed) {
      EXPECT_EQ(outcome.parse_error, kTooDeep);
    }
    for (std::size_t i = 0; i < std::size(kEntryPoints); ++i) {
      const std::string& message = outcome.messages[i];
      if (message.empty()) continue;
      SCOPED_TRACE(kEntryPoints[i].name);
      // A failure is either the nesting message or the generator's own
      // verdict on a declaration it does not take.
      if (!outcome.parsed) {
        EXPECT_TRUE(message.find(kTooDeep) != std::string::npos ||
                    message ==
                        "macro can only be applied to struct "
                        "definitions")
            << message;
      } else {
        EXPECT_EQ(message.find("internal error"), std::string::npos) << message;
      }
    }
  }
}

// Nesting that real code has (and rustc takes) expands in every build,
// sanitizers and all.
TEST(Depth, ModerateNestingExpands) {
  for (const Nesting& nesting : kNestings) {
    std::string source = nesting.source(100);
    bool is_enum = source.find("enum E") != std::string::npos;
    Outcome outcome = expand_all(host_input(source));
    SCOPED_TRACE(nesting.way);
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
}

// The deepest level each way parses within the stack budget in this build,
// for the record: printed, not checked, and run only when asked for
// (--gtest_also_run_disabled_tests --gtest_filter=Depth.*), as it is slow
// under sanitizers.
TEST(Depth, DISABLED_ReportsDeepestParsedLevel) {
  for (const Nesting& nesting : kNestings) {
    int ok = 1;
    int too_deep = 1 << 16;
    while (too_deep - ok > std::max(1, ok / 50)) {
      int mid = ok + (too_deep - ok) / 2;
      std::string input = host_input(nesting.source(mid));
      bool parsed = false;
      auto job = [&] {
        TokenStream decoded;
        std::string error;
        ASSERT_TRUE(wire::decode(input, decoded, error));
        parsed = parser::parse_item(decoded.slice()).has_value();
      };
      on_host_stack(job);
      (parsed ? ok : too_deep) = mid;
    }
    std::printf("  %-34s %s%d levels\n", nesting.way,
                too_deep == 1 << 16 ? "at least " : "", ok);
  }
}

}  // namespace
}  // namespace quorvel
