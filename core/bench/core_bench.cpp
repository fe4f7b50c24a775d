// quorvel-core-bench: the core's own cost, without a compiler.
//
//   quorvel-core-bench scale [--sizes 1000,2000,...] [--min-ms N] [--only M]
//       For each macro, one item of N variants or fields: lexes its source,
//       encodes it as the adapter would, then times the wire decoding, the
//       parse step alone, the generator (parse and generation) and the
//       encoding of the answer, and the whole C call. One line per macro
//       and size, `key=value` fields, times in nanoseconds (medians; for the
//       whole call also the fastest run, which the allocator's state of the
//       moment disturbs least).
//       `--only` runs the macro M alone (for profiling).
//   quorvel-core-bench depth [--min-ms N]
//       For a few ways of nesting, on a thread with a 2 MiB stack (the least
//       the host may give): the deepest level that parses within the stack
//       budget on the caller's stack (deeper, the parse runs again on a
//       thread of its own), and the item parse's time at 100, 1000 and
//       10000 levels.
//   quorvel-core-bench count MACRO FILE
//       Prints the number of token trees (groups counted once, nested trees
//       included) that MACRO generates for the only item of FILE.
//   quorvel-core-bench tokens MACRO FILE
//       Prints the tokens that MACRO generates for the only item of FILE,
//       one line each, in order (a group before its contents):
//       `kind delimiter spacing literal raw span size text`, the enums as
//       their numbers (tokens.h), `span` the input token's index for a copy
//       (as the lexer numbers them: the host's order) or -1 for a new token,
//       `text` in hex (`-` when empty).
//
// Exit status: 0 on success, 1 when an item fails, 2 on a usage error.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/nesting.h"
#include "failure.h"
#include "generators.h"
#include "lexer.h"
#include "parser.h"
#include "quorvel/abi.h"
#include "tokens.h"
#include "wire.h"
#include "wire_input.h"

namespace {

using quorvel::TokenStream;
using Clock = std::chrono::steady_clock;

using CFunction = int32_t (*)(const uint8_t*, size_t, uint8_t**, size_t*);

struct Case {
  std::string_view macro;
  CFunction function;
  // Whether the item is an enum of unit variants (else a struct).
  bool enum_item;
  // Whether the macro is the attribute macro (it runs the struct parse step).
  bool attribute = false;
};

constexpr Case kCases[] = {
    {"EnumDisplay", quorvel_enum_display, true},
    {"EnumFromStr", quorvel_enum_from_str, true},
    {"EnumAll", quorvel_enum_all, true},
    {"CustomValueEnum", quorvel_custom_value_enum, true},
    {"ConfigDisplay", quorvel_config_display, false},
    {"FakeEncode", quorvel_fake_encode, false},
    {"FakeDecode", quorvel_fake_decode, false},
    {"PartialClone", quorvel_partial_clone, false},
    {"deserialize_default_on_error", quorvel_deserialize_default_on_error,
     false, true},
};

// The field types of generated structs, in turn.
constexpr std::string_view kFieldTypes[] = {"u32", "String", "Option<u32>",
                                            "bool", "u64"};

std::string enum_source(std::size_t variants) {
  std::string out = "pub enum Item {";
  for (std::size_t i = 0; i < variants; ++i) {
    out += " Variant" + std::to_string(i) + ",";
  }
  out += " }\n";
  return out;
}

std::string struct_source(std::size_t fields) {
  std::string out = "#[derive(Default, serde::Deserialize)]\npub struct Item {";
  for (std::size_t i = 0; i < fields; ++i) {
    out += " pub field" + std::to_string(i) + ": ";
    out += kFieldTypes[i % std::size(kFieldTypes)];
    out += ",";
  }
  out += " }\n";
  return out;
}

double elapsed_ns(Clock::time_point from) {
  return std::chrono::duration<double, std::nano>(Clock::now() - from).count();
}

// Median and fastest time of one run.
struct Timing {
  double median = 0;
  double min = 0;
};

// Runs `f` until `min_ns` have passed (at least 5 times).
template <typename F>
Timing time_runs(double min_ns, F&& f) {
  std::vector<double> times;
  double total = 0;
  while (times.size() < 5 || (total < min_ns && times.size() < 100000)) {
    Clock::time_point start = Clock::now();
    f();
    double t = elapsed_ns(start);
    times.push_back(t);
    total += t;
  }
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

template <typename F>
double median_ns(double min_ns, F&& f) {
  return time_runs(min_ns, f).median;
}

// Keeps the optimizer from dropping a result.
volatile std::size_t g_sink = 0;

std::vector<std::size_t> parse_sizes(std::string_view text) {
  std::vector<std::size_t> sizes;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string part(text.substr(0, comma));
    sizes.push_back(
        static_cast<std::size_t>(std::strtoull(part.c_str(), nullptr, 10)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return sizes;
}

// glibc raises its mmap threshold as large blocks are freed; until it has, a
// call's arrays may or may not be mapped and zeroed afresh on every call,
// depending on the calls before. One call of each macro at the largest size
// first puts every measurement in the same settled state. (Inside the
// compiler, allocations go to the compiler's own allocator.)
void warm_up(std::size_t largest, std::string_view only) {
  for (const Case& c : kCases) {
    if (!only.empty() && c.macro != only) continue;
    std::string source =
        c.enum_item ? enum_source(largest) : struct_source(largest);
    quorvel::lexer::Lexed lexed = quorvel::lexer::lex(source);
    std::string input(quorvel::wire::encode_input(lexed.stream));
    uint8_t* answer = nullptr;
    size_t answer_len = 0;
    c.function(reinterpret_cast<const uint8_t*>(input.data()), input.size(),
               &answer, &answer_len);
    quorvel_free(answer, answer_len);
  }
}

int scale(const std::vector<std::size_t>& sizes, double min_ns,
          std::string_view only) {
  if (!sizes.empty()) {
    warm_up(*std::max_element(sizes.begin(), sizes.end()), only);
  }
  for (const Case& c : kCases) {
    if (!only.empty() && c.macro != only) continue;
    const quorvel::tools::Generator* generator =
        quorvel::tools::find_generator(c.macro);
    if (generator == nullptr) {
      std::fprintf(stderr, "unknown macro %.*s\n",
                   static_cast<int>(c.macro.size()), c.macro.data());
      return 1;
    }
    for (std::size_t n : sizes) {
      std::string source = c.enum_item ? enum_source(n) : struct_source(n);
      quorvel::lexer::Lexed lexed;
      double lex_ns =
          median_ns(min_ns / 4, [&] { lexed = quorvel::lexer::lex(source); });
      if (!lexed.ok) {
        std::fprintf(stderr, "lex error: %s\n", lexed.error.message.c_str());
        return 1;
      }
      std::string input(quorvel::wire::encode_input(lexed.stream));
      TokenStream decoded;
      quorvel::Text error;
      double decode_ns = median_ns(min_ns / 4, [&] {
        decoded = TokenStream();
        if (!quorvel::wire::decode(input, decoded, error)) std::abort();
      });
      double parse_ns = median_ns(min_ns / 4, [&] {
        auto parsed = c.attribute
                          ? quorvel::parser::parse_struct(decoded.slice())
                          : quorvel::parser::parse_item(decoded.slice());
        g_sink = g_sink + static_cast<std::size_t>(parsed.has_value());
      });
      TokenStream output;
      try {
        output = generator->run(decoded.slice());
      } catch (const quorvel::Failure& failure) {
        std::fprintf(stderr, "%.*s failed: %.*s\n",
                     static_cast<int>(c.macro.size()), c.macro.data(),
                     static_cast<int>(failure.message.size()),
                     failure.message.data());
        return 1;
      }
      double generate_ns = median_ns(min_ns / 4, [&] {
        TokenStream out = generator->run(decoded.slice());
        g_sink = g_sink + out.tokens().size();
      });
      quorvel::Text answer_bytes;
      double encode_ns = median_ns(
          min_ns / 4, [&] { answer_bytes = quorvel::wire::encode(output); });
      Timing call = time_runs(min_ns, [&] {
        uint8_t* answer = nullptr;
        size_t answer_len = 0;
        int32_t status =
            c.function(reinterpret_cast<const uint8_t*>(input.data()),
                       input.size(), &answer, &answer_len);
        if (status != QUORVEL_OK) std::abort();
        g_sink = g_sink + answer_len;
        quorvel_free(answer, answer_len);
      });
      std::printf(
          "macro=%.*s size=%zu input_tokens=%zu output_tokens=%zu "
          "input_bytes=%zu answer_bytes=%zu lex_ns=%.0f decode_ns=%.0f "
          "parse_ns=%.0f generate_ns=%.0f encode_ns=%.0f call_ns=%.0f "
          "call_min_ns=%.0f\n",
          static_cast<int>(c.macro.size()), c.macro.data(), n,
          lexed.stream.tokens().size(), output.tokens().size(), input.size(),
          answer_bytes.size(), lex_ns, decode_ns, parse_ns, generate_ns,
          encode_ns, call.median, call.min);
      std::fflush(stdout);
    }
  }
  return 0;
}

void print_count(const TokenStream& output) {
  std::printf("%zu\n", output.tokens().size());
}

void print_tokens(const TokenStream& output) {
  for (const quorvel::Token& t : output.tokens()) {
    long long span =
        t.span == quorvel::kCallSite ? -1 : static_cast<long long>(t.span);
    std::printf("%d %d %d %d %d %lld %u ", static_cast<int>(t.kind),
                static_cast<int>(t.delimiter), static_cast<int>(t.spacing),
                static_cast<int>(t.literal), t.raw ? 1 : 0, span, t.size);
    if (t.text.empty()) std::printf("-");
    for (char c : t.text) {
      std::printf("%02x", static_cast<unsigned>(static_cast<unsigned char>(c)));
    }
    std::printf("\n");
  }
}

// Runs MACRO on the only item of the file at `path` and prints its output
// with `print`.
int generate(std::string_view macro, const char* path,
             void (*print)(const TokenStream&)) {
  const quorvel::tools::Generator* generator =
      quorvel::tools::find_generator(macro);
  if (generator == nullptr) {
    std::fprintf(stderr, "unknown macro %s\n", std::string(macro).c_str());
    return 2;
  }
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "%s: cannot open\n", path);
    return 1;
  }
  std::string source;
  char buf[65536];
  std::size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, file)) > 0) {
    source.append(buf, got);
  }
  std::fclose(file);
  quorvel::lexer::Lexed lexed = quorvel::lexer::lex(source);
  if (!lexed.ok) {
    std::fprintf(stderr, "%s: %s\n", path, lexed.error.message.c_str());
    return 1;
  }
  try {
    TokenStream output = generator->run(lexed.stream.slice());
    print(output);
  } catch (const quorvel::Failure& failure) {
    std::fprintf(stderr, "%s: %.*s\n", path,
                 static_cast<int>(failure.message.size()),
                 failure.message.data());
    return 1;
  }
  return 0;
}

using quorvel::nesting::kNestings;
using quorvel::nesting::Nesting;

void depth_on_host_stack(double min_ns) {
  for (const Nesting& nesting : kNestings) {
    // Invisible groups need the tests' helper that makes them from markers.
    if (nesting.source(1).find("__open") != std::string::npos) continue;
    // The tokens view the source text, which must outlive them.
    auto fits = [&](int n) {
      std::string source = nesting.source(n);
      TokenStream tokens = quorvel::lexer::lex(source).stream;
      return quorvel::parser::parse_item_on_this_stack(
                 tokens.slice(), quorvel::parser::kStackBudget)
          .has_value();
    };
    int ok = 1;
    int too_deep = 1 << 17;
    while (too_deep - ok > std::max(1, ok / 100)) {
      int mid = ok + (too_deep - ok) / 2;
      (fits(mid) ? ok : too_deep) = mid;
    }
    std::printf("way=\"%s\" within_budget=%d", nesting.way, ok);
    for (int n : {100, 1000, 10000}) {
      std::string source = nesting.source(n);
      TokenStream tokens = quorvel::lexer::lex(source).stream;
      bool parsed = true;
      double ns = median_ns(min_ns, [&] {
        parsed =
            parsed && quorvel::parser::parse_item(tokens.slice()).has_value();
      });
      std::printf(" parse_%d_ns=%.0f%s", n, ns, parsed ? "" : "(failed)");
    }
    std::printf("\n");
  }
}

int depth(double min_ns) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, std::size_t{2} << 20);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    depth_on_host_stack(*static_cast<double*>(p));
    return nullptr;
  };
  int started = pthread_create(&thread, &attr, body, &min_ns);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    std::fprintf(stderr, "depth: no thread with a 2 MiB stack\n");
    return 1;
  }
  pthread_join(thread, nullptr);
  return 0;
}

int usage() {
  std::fputs(
      "usage: quorvel-core-bench scale [--sizes N,N,...] [--min-ms N] "
      "[--only MACRO]\n"
      "       quorvel-core-bench depth [--min-ms N]\n"
      "       quorvel-core-bench count MACRO FILE\n"
      "       quorvel-core-bench tokens MACRO FILE\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string_view command = argv[1];
  if (command == "count" || command == "tokens") {
    if (argc != 4) return usage();
    return generate(argv[2], argv[3],
                    command == "count" ? print_count : print_tokens);
  }
  if (command == "depth") {
    double min_ms = 50;
    if (argc == 4 && std::string_view(argv[2]) == "--min-ms") {
      min_ms = std::strtod(argv[3], nullptr);
    } else if (argc != 2) {
      return usage();
    }
    return depth(min_ms * 1e6);
  }
  if (command != "scale") return usage();
  std::vector<std::size_t> sizes = {1000, 2000, 4000, 8000, 16000};
  double min_ms = 200;
  std::string_view only;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--sizes" && i + 1 < argc) {
      sizes = parse_sizes(argv[++i]);
    } else if (arg == "--min-ms" && i + 1 < argc) {
      min_ms = std::strtod(argv[++i], nullptr);
    } else if (arg == "--only" && i + 1 < argc) {
      only = argv[++i];
    } else {
      return usage();
    }
  }
  return scale(sizes, min_ms * 1e6, only);
}
