// quorvel-corpus: runs every struct, enum and union of a body of real Rust
// code through the item parse step and, as each declaration allows, through
// FakeEncode and PartialClone by way of the C interface.
//
//   quorvel-corpus [options] ROOT...
//
// Every `.rs` file under each ROOT is read, except files that are meant not
// to compile: those with a `.stderr` snapshot beside them (`name.stderr` or
// `name.REVISION.stderr`), those whose test header expects a failure
// (`check-fail`, `build-fail`, `error-pattern`, `ignore-test`), and those
// carrying `//~ ERROR` annotations.
//
// Prints one line per rejected declaration and per failed expansion, then a
// summary. Exit status: 0 when every rejection is listed in the file given
// with --known (with its reason) and no expansion failed; 1 otherwise; 2 on
// a usage error.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "failure.h"
#include "lexer.h"
#include "parser.h"
#include "pretty.h"
#include "quorvel/abi.h"
#include "scan.h"
#include "wire.h"
#include "wire_input.h"

namespace fs = std::filesystem;

namespace quorvel::corpus {
namespace {

constexpr std::string_view kUsage =
    "usage: quorvel-corpus [options] ROOT...\n"
    "\n"
    "Parses every struct, enum and union declaration of the .rs files under\n"
    "each ROOT (skipping files meant not to compile) and expands each with\n"
    "FakeEncode and, for structs and enums, PartialClone.\n"
    "\n"
    "options:\n"
    "  --known FILE      rejections that are expected, one per line:\n"
    "                    PATH:LINE KIND NAME # reason, or PATH lex # reason\n"
    "                    for a file that does not lex\n"
    "  --seeds DIR       write each distinct declaration as Rust source\n"
    "  --wire-seeds DIR  write each distinct declaration as host input bytes\n"
    "  --max-seeds N     at most N seeds of each kind (default 2000)\n"
    "  --jobs N          worker threads (default: the number of CPUs)\n"
    "  --list            print every declaration found\n"
    "  --also-failing    read the skipped files too, counted apart: their\n"
    "                    rejections are expected and only counted, but\n"
    "                    what parses must still expand\n";

// An empty path turns its option off, and zero jobs lets `run` choose the thread count. `main`
// fills this before the workers start; after that it is only read.
struct Options {
  std::string known;
  std::string seeds;
  std::string wire_seeds;
  std::size_t max_seeds = 2000;
  unsigned jobs = 0;
  bool list = false;
  bool also_failing = false;
  std::vector<std::string> roots;
};

// Why a file is not read.
enum class Skip { None, Snapshot, MeantToFail };

struct Input {
  // Opened as it stands, and looked up without its extension among the snapshot stems, so `run`
  // must build both from the same root text.
  fs::path path;
  std::string relative;  // to its root, for reports and the known list
};

// The test suite's header directives that say the file is not meant to
// compile (or is not compiled at all), and `//~ ERROR` annotations.
bool meant_to_fail(std::string_view text) {
  // Only a line whose first non-blank characters are `//` counts. `  //~^ ERROR mismatched` leaves
  // `~^ ERROR mismatched` and returns true at once; `// build-fail` loses its space and then
  // matches a directive.
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) continue;
    line.remove_prefix(first);
    if (!line.starts_with("//")) continue;
    std::string_view rest = line.substr(2);
    if (rest.starts_with("~") && rest.find("ERROR") != std::string_view::npos) {
      return true;
    }
    // find_first_not_of gives npos when nothing but spaces is left. The min turns that into
    // removing the whole rest, since remove_prefix past the end is undefined.
    rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
    // A revision prefix: `// [rev] check-fail`.
    if (rest.starts_with("[")) {
      // For `[rev] check-fail`, `close` is 4, so dropping five characters and the space leaves
      // `check-fail`. Without a closing bracket the text stays as it is and matches no directive.
      std::size_t close = rest.find(']');
      if (close != std::string_view::npos) {
        rest.remove_prefix(close + 1);
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
      }
    }
    for (std::string_view directive :
         {"check-fail", "build-fail", "compile-fail", "error-pattern",
          "ignore-test"}) {
      if (rest.starts_with(directive)) return true;
    }
  }
  return false;
}

// The edition the file is compiled in: its test header, else the nearest
// Cargo.toml, else 2015.
std::string edition_of(const fs::path& path, std::string_view text) {
  // The spellings are tried in this order, each at its first occurrence only. `edition:2021`
  // yields `2021`; a hit not followed by four characters starting with 2 is passed over for the
  // next spelling.
  for (std::string_view key : {"edition:", "--edition=", "--edition "}) {
    std::size_t at = text.find(key);
    if (at != std::string_view::npos) {
      std::string_view year = text.substr(at + key.size(), 4);
      if (year.size() == 4 && year[0] == '2') return std::string(year);
    }
  }
  std::error_code ec;
  // Climbs from the file's directory. A relative path ends at an empty parent; an absolute one
  // ends at the root, which is its own parent and needs the break at the bottom of the loop.
  for (fs::path dir = path.parent_path(); !dir.empty();
       dir = dir.parent_path()) {
    fs::path manifest = dir / "Cargo.toml";
    if (fs::exists(manifest, ec)) {
      std::ifstream in(manifest);
      std::string line;
      while (std::getline(in, line)) {
        // `edition = "2021"` gives the four characters after the quote. A line without a quote,
        // such as `edition.workspace = true`, is passed over. The nearest manifest settles the
        // answer even if it names no edition.
        if (line.starts_with("edition")) {
          std::size_t quote = line.find('"');
          if (quote != std::string::npos) return line.substr(quote + 1, 4);
        }
      }
      return "2015";
    }
    if (dir == dir.parent_path()) break;
  }
  return "2015";
}

using AbiFn = int32_t (*)(const uint8_t*, size_t, uint8_t**, size_t*);

// Runs a generator through the C interface; returns the failure message, or
// an empty string when it produced output.
std::string run_abi(AbiFn fn, const std::string& input) {
  // The caller owns the answer buffer after the call: its text is copied into `message`, and the
  // buffer goes back through quorvel_free whatever the status was.
  uint8_t* answer = nullptr;
  size_t answer_len = 0;
  int32_t status = fn(reinterpret_cast<const uint8_t*>(input.data()),
                      input.size(), &answer, &answer_len);
  std::string message;
  if (status == QUORVEL_FAILURE) {
    message.assign(reinterpret_cast<const char*>(answer), answer_len);
    // `process` takes an empty return value as success, so a failure without text, and further
    // down an OK status without bytes, need words of their own or they would count as expanded.
    if (message.empty()) message = "(empty failure message)";
  } else if (status != QUORVEL_OK) {
    message = "status " + std::to_string(status);
  } else if (answer_len == 0) {
    message = "empty output";
  }
  if (answer != nullptr) quorvel_free(answer, answer_len);
  return message;
}

// Each worker fills two of these without locking, one for ordinary files and one for files meant
// to fail. `rejected` includes `known_rejected`, so the unlisted rejections are the difference;
// `unreadable` and `known_unlexed` are counted apart and have to be added.
struct Totals {
  std::size_t files = 0;
  std::size_t snapshot = 0;
  std::size_t meant_to_fail = 0;
  std::size_t unreadable = 0;     // not lexed (reported)
  std::size_t known_unlexed = 0;  // not lexed, listed with a reason
  std::size_t declarations = 0;
  std::size_t rejected = 0;
  std::size_t known_rejected = 0;
  std::size_t encode_ok = 0;
  std::size_t encode_failed = 0;
  std::size_t clone_ok = 0;
  std::size_t clone_failed = 0;
  // Unions that parsed. PartialClone is not run on them, so unless an exception cuts a file short,
  // `clone_ok + clone_failed + unions` equals `encode_ok + encode_failed`.
  std::size_t unions = 0;
  std::map<std::string, std::size_t> by_kind;

  // A new counter has to be added here too, or the workers' share of it never reaches the summary.
  void add(const Totals& o) {
    files += o.files;
    snapshot += o.snapshot;
    meant_to_fail += o.meant_to_fail;
    unreadable += o.unreadable;
    known_unlexed += o.known_unlexed;
    declarations += o.declarations;
    rejected += o.rejected;
    known_rejected += o.known_rejected;
    encode_ok += o.encode_ok;
    encode_failed += o.encode_failed;
    clone_ok += o.clone_ok;
    clone_failed += o.clone_failed;
    unions += o.unions;
    for (const auto& [k, n] : o.by_kind) by_kind[k] += n;
  }
};

// One reported line, sorted by path and line before printing.
struct Report {
  std::string relative;
  std::uint32_t line = 0;
  std::string text;
  bool operator<(const Report& o) const {
    return relative != o.relative ? relative < o.relative : line < o.line;
  }
};

// What the workers share. The four references are only read while threads run and need no lock,
// but their targets must outlive the threads. `next` is atomic, and everything after the mutex is
// written under it, then read by `run` once the threads are joined.
struct Shared {
  Shared(const Options& o, const std::vector<Input>& i,
         const std::set<std::string>& s,
         const std::map<std::string, std::string>& k)
      : options(o), inputs(i), snapshot_stems(s), known(k) {}
  const Options& options;
  const std::vector<Input>& inputs;
  const std::set<std::string>& snapshot_stems;
  const std::map<std::string, std::string>& known;  // key -> reason
  std::atomic<std::size_t> next{0};
  std::mutex mutex;
  Totals totals;
  Totals failing;  // files meant not to compile, with --also-failing
  std::vector<Report> reports;
  // Entries of the known list that some file used; `run` reports the remaining ones as stale.
  std::set<std::string> matched_known;
  std::map<std::size_t, std::string> seeds;  // hash -> source
  // Keyed by the hash of the printed source, not of these bytes, so a declaration gets the same
  // file name in both seed directories.
  std::map<std::size_t, std::string> wire_seeds;
};

// Takes one file through skipping, lexing, item search, parsing and expansion. Results go into
// containers owned by the calling worker, so no lock is taken here. If an exception leaves this
// function, the counts and reports made up to then stay in them.
void process(Shared& shared, const Input& input, Totals& valid_totals,
             Totals& failing_totals, std::vector<Report>& reports,
             std::set<std::string>& matched,
             std::map<std::size_t, std::string>& seeds,
             std::map<std::size_t, std::string>& wire_seeds) {
  fs::path stem = input.path;
  // `ui/a.rs` becomes `ui/a`, the form in which `run` stores snapshot stems. This test goes first
  // because it needs no file contents.
  stem.replace_extension();
  std::string text;
  Skip skip = Skip::None;
  if (shared.snapshot_stems.count(stem.string()) != 0) {
    skip = Skip::Snapshot;
  } else {
    std::ifstream in(input.path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
    if (meant_to_fail(text)) skip = Skip::MeantToFail;
  }
  if (skip != Skip::None) {
    // The skip is counted among the ordinary totals even when --also-failing goes on to read the
    // file.
    ++(skip == Skip::Snapshot ? valid_totals.snapshot
                              : valid_totals.meant_to_fail);
    if (!shared.options.also_failing) return;
  }
  // Files meant to fail count apart; only what they declare validly must
  // expand.
  bool expect_valid = skip == Skip::None;
  Totals& totals = expect_valid ? valid_totals : failing_totals;
  // A file with a snapshot was recognised by name alone, so its text has not been read yet; one
  // recognised by its directives already has it.
  if (!expect_valid && text.empty()) {
    std::ifstream in(input.path, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  }
  lexer::Lexed lexed = lexer::lex(text);
  if (!lexed.ok) {
    if (!expect_valid) {
      ++totals.known_unlexed;
      return;
    }
    // A file that does not lex is listed as `a/b.rs lex`, without a line. Recording the match
    // keeps `run` from calling the entry stale.
    if (shared.known.count(input.relative + " lex") != 0) {
      ++totals.known_unlexed;
      matched.insert(input.relative + " lex");
      return;
    }
    ++totals.unreadable;
    reports.push_back(Report{input.relative, lexed.error.line,
                             "not lexed: " + input.relative + ":" +
                                 std::to_string(lexed.error.line) + ":" +
                                 std::to_string(lexed.error.column) + ": " +
                                 lexed.error.message + "\n"});
    return;
  }
  ++totals.files;
  TokenSlice tokens = lexed.stream.slice();
  // Finds a token's line through its index, which is its distance from the first token. `t` must
  // therefore be an element of `tokens` itself; the address of a copy would give a meaningless
  // index.
  auto line_of = [&](const Token& t) {
    std::uint32_t line = 0;
    std::uint32_t column = 0;
    lexer::position_of(
        text, lexed.offsets[static_cast<std::size_t>(&t - tokens.first())],
        line, column);
    return line;
  };
  // Filled at the first unlisted rejection and kept for the rest of the file, because `edition_of`
  // may have to search directories and read a manifest.
  std::string edition;
  for (const scan::FoundItem& item : scan::find_items(tokens)) {
    ++totals.declarations;
    ++totals.by_kind[std::string(scan::kind_word(item.kind))];
    std::uint32_t line = line_of(*item.keyword);
    std::string where = input.relative + ":" + std::to_string(line);
    std::string what = std::string(scan::kind_word(item.kind)) + " " +
                       std::string(printed(*item.name));
    if (shared.options.list) {
      reports.push_back(
          Report{input.relative, line, "found: " + where + " " + what + "\n"});
    }
    Parsed<Item> parsed = parser::parse_item(item.tokens);
    if (!parsed.has_value()) {
      ++totals.rejected;
      // In a file meant to fail every rejection counts as known without an entry in the list, and
      // it does not mark an entry as matched either.
      if (!expect_valid) {
        ++totals.known_rejected;
        if (shared.options.list) {
          reports.push_back(Report{input.relative, line,
                                   "rejected in a failing file: " + where +
                                       " " + what + ": " +
                                       std::string(parsed.error()) + "\n"});
        }
        continue;
      }
      std::string key = where + " " + what;
      auto known = shared.known.find(key);
      if (known != shared.known.end()) {
        ++totals.known_rejected;
        matched.insert(key);
        continue;
      }
      if (edition.empty()) edition = edition_of(input.path, text);
      reports.push_back(
          Report{input.relative, line,
                 "rejected: " + key + ": " +
                     std::string(wrap_error("cannot parse", parsed.error())) +
                     " [edition " + edition + "]\n"});
      continue;
    }
    // The item is a slice of the whole file's tokens, while the encoder is given a stream, so the
    // item is first copied into a stream of its own.
    TokenStream copy;
    Builder(copy).copy(item.tokens);
    std::string bytes(wire::encode_input(copy));
    // Both generators receive the same bytes, so these may be moved away only after the second
    // call, when the seeds are stored.
    std::string failure = run_abi(quorvel_fake_encode, bytes);
    if (failure.empty()) {
      ++totals.encode_ok;
    } else {
      ++totals.encode_failed;
      reports.push_back(Report{
          input.relative, line,
          "FakeEncode failed: " + where + " " + what + ": " + failure + "\n"});
    }
    if (item.kind == ItemKind::Union) {
      ++totals.unions;
    } else {
      failure = run_abi(quorvel_partial_clone, bytes);
      if (failure.empty()) {
        ++totals.clone_ok;
      } else {
        ++totals.clone_failed;
        reports.push_back(Report{input.relative, line,
                                 "PartialClone failed: " + where + " " + what +
                                     ": " + failure + "\n"});
      }
    }
    if (!shared.options.seeds.empty() || !shared.options.wire_seeds.empty()) {
      // Source that lexes back to the same trees (invisible groups have no
      // source form).
      std::string source = pretty::print(item.tokens);
      // emplace keeps the first entry for a hash, so a declaration that occurs many times in the
      // corpus becomes one seed.
      std::size_t hash = std::hash<std::string>{}(source);
      if (!shared.options.seeds.empty()) seeds.emplace(hash, source);
      if (!shared.options.wire_seeds.empty()) {
        wire_seeds.emplace(hash, std::move(bytes));
      }
    }
  }
}

// Takes inputs from the shared counter until none are left and merges its results in one go at the
// end, so threads wait for each other only there. fetch_add gives each index to exactly one
// worker.
void worker(Shared& shared) {
  Totals totals;
  Totals failing;
  std::vector<Report> reports;
  std::set<std::string> matched;
  std::map<std::size_t, std::string> seeds;
  std::map<std::size_t, std::string> wire_seeds;
  for (;;) {
    std::size_t i = shared.next.fetch_add(1);
    if (i >= shared.inputs.size()) break;
    const Input& input = shared.inputs[i];
    // An exception leaving a thread would end the whole program. Caught here, it costs only the
    // rest of this file, and counting the file as unreadable makes the exit status 1.
    try {
      process(shared, input, totals, failing, reports, matched, seeds,
              wire_seeds);
    } catch (const std::exception& e) {
      reports.push_back(
          Report{input.relative, 0,
                 "internal error: " + input.relative + ": " + e.what() + "\n"});
      ++totals.unreadable;
    }
  }
  std::lock_guard<std::mutex> lock(shared.mutex);
  shared.totals.add(totals);
  shared.failing.add(failing);
  shared.reports.insert(shared.reports.end(), reports.begin(), reports.end());
  shared.matched_known.insert(matched.begin(), matched.end());
  shared.seeds.merge(seeds);
  shared.wire_seeds.merge(wire_seeds);
}

// Reads `PATH:LINE KIND NAME # reason` lines; `#` lines and blank lines are
// comments.
bool read_known(const std::string& path,
                std::map<std::string, std::string>& known) {
  std::ifstream in(path);
  if (!in) {
    std::fprintf(stderr, "quorvel-corpus: cannot read %s\n", path.c_str());
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    // `a/b.rs:12 struct S # old syntax` splits into the key `a/b.rs:12 struct S` and the reason `
    // old syntax`. Without the separator the whole line becomes the key, the reason is empty, and
    // reading stops with an error.
    std::size_t hash = line.find(" #");
    std::string key = line.substr(0, hash);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) {
      key.pop_back();
    }
    std::string reason =
        hash == std::string::npos ? std::string() : line.substr(hash + 2);
    if (reason.find_first_not_of(' ') == std::string::npos) {
      std::fprintf(stderr, "quorvel-corpus: %s: no reason given for '%s'\n",
                   path.c_str(), key.c_str());
      return false;
    }
    // If a key is listed twice, the first reason is kept.
    known.emplace(key, reason);
  }
  return true;
}

// Writes at most `max` of the seeds, spread evenly over them.
void write_seeds(const std::string& dir,
                 const std::map<std::size_t, std::string>& seeds,
                 std::size_t max) {
  fs::create_directories(dir);
  // The division rounds down, so the limit in the loop is needed as well. With 5000 seeds and a
  // `max` of 2000 the step is 2, which selects 2500 of them; writing stops after 2000.
  std::size_t step = seeds.size() > max ? seeds.size() / max : 1;
  std::size_t i = 0;
  std::size_t written = 0;
  for (const auto& [hash, text] : seeds) {
    if (i++ % step != 0 || written == max) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%016zx", hash);
    std::ofstream out(fs::path(dir) / name, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    ++written;
  }
}

// Walks all roots before starting any thread: a `.stderr` file may turn up after the `.rs` file
// beside it, so no input can be judged until every stem is known.
int run(const Options& options) {
  std::vector<Input> inputs;
  std::set<std::string> snapshot_stems;
  for (const std::string& root : options.roots) {
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
      std::fprintf(stderr, "quorvel-corpus: %s is not a directory\n",
                   root.c_str());
      return 2;
    }
    for (auto it = fs::recursive_directory_iterator(
             root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (!it->is_regular_file(ec)) continue;
      const fs::path& p = it->path();
      if (p.extension() == ".stderr") {
        // `name.stderr` and `name.revision.stderr` both mark `name.rs`.
        std::string stem = p.string();
        // Drops the seven characters of `.stderr`. `ui/a.rev.stderr` stores `ui/a.rev` and then
        // `ui/a`, because the name alone does not tell whether `rev` is a revision or part of the
        // file's name.
        stem.resize(stem.size() - 7);
        snapshot_stems.insert(stem);
        std::size_t dot = stem.rfind('.');
        std::size_t slash = stem.rfind('/');
        // A dot before the last slash belongs to a directory: from `v1.2/a` nothing more is cut.
        if (dot != std::string::npos &&
            (slash == std::string::npos || dot > slash)) {
          snapshot_stems.insert(stem.substr(0, dot));
        }
      } else if (p.extension() == ".rs") {
        inputs.push_back(Input{p, fs::relative(p, root).string()});
      }
    }
  }
  std::sort(inputs.begin(), inputs.end(),
            [](const Input& a, const Input& b) { return a.path < b.path; });

  std::map<std::string, std::string> known;
  if (!options.known.empty() && !read_known(options.known, known)) return 2;

  Shared shared(options, inputs, snapshot_stems, known);
  // hardware_concurrency may return 0 when the number is not known, hence the minimum of one
  // thread.
  unsigned jobs = options.jobs != 0
                      ? options.jobs
                      : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < jobs; ++i) {
    threads.emplace_back([&shared] { worker(shared); });
  }
  // Everything below reads the shared results without the mutex, which is right only once all
  // workers have ended. They also hold references to locals of this function.
  for (std::thread& t : threads) t.join();

  std::sort(shared.reports.begin(), shared.reports.end());
  for (const Report& r : shared.reports) std::fputs(r.text.c_str(), stdout);
  std::size_t stale = 0;
  // Matches are recorded only for files expected to be valid, so an entry for a file that is now
  // skipped or gone shows up here too and makes the run fail.
  for (const auto& [key, reason] : known) {
    if (shared.matched_known.count(key) == 0) {
      std::printf("known rejection no longer seen: %s\n", key.c_str());
      ++stale;
    }
  }
  if (!options.seeds.empty()) {
    write_seeds(options.seeds, shared.seeds, options.max_seeds);
  }
  if (!options.wire_seeds.empty()) {
    write_seeds(options.wire_seeds, shared.wire_seeds, options.max_seeds);
  }

  // Being const, `t` allows no operator[] on `by_kind`; count and at print 0 for a kind that never
  // occurred.
  const Totals& t = shared.totals;
  std::printf(
      "corpus: %zu declarations from %zu files parsed, %zu rejected (%zu of "
      "them listed with a reason, %zu not listed)\n",
      t.declarations - t.rejected, t.files, t.rejected, t.known_rejected,
      t.rejected - t.known_rejected);
  std::printf(
      "corpus: found %zu declarations: %zu structs, %zu enums, %zu "
      "unions\n",
      t.declarations, t.by_kind.count("struct") ? t.by_kind.at("struct") : 0,
      t.by_kind.count("enum") ? t.by_kind.at("enum") : 0,
      t.by_kind.count("union") ? t.by_kind.at("union") : 0);
  std::printf(
      "corpus: skipped %zu files with a .stderr snapshot and %zu meant not to "
      "compile; %zu files not lexed (%zu of them listed with a reason)\n",
      t.snapshot, t.meant_to_fail, t.unreadable + t.known_unlexed,
      t.known_unlexed);
  std::printf(
      "corpus: FakeEncode %zu expanded, %zu failed; PartialClone %zu "
      "expanded, %zu failed (%zu unions not applicable)\n",
      t.encode_ok, t.encode_failed, t.clone_ok, t.clone_failed, t.unions);
  const Totals& f = shared.failing;
  if (options.also_failing) {
    std::printf(
        "corpus: files meant not to compile: %zu read, %zu not lexed; %zu "
        "declarations parsed, %zu rejected; FakeEncode %zu expanded, %zu "
        "failed; PartialClone %zu expanded, %zu failed\n",
        f.files, f.known_unlexed, f.declarations - f.rejected, f.rejected,
        f.encode_ok, f.encode_failed, f.clone_ok, f.clone_failed);
  }
  // Among files meant to fail, rejections and lexing errors do not matter, but a failed expansion
  // does. Without --also-failing those totals stay zero.
  bool ok = f.encode_failed == 0 && f.clone_failed == 0 &&
            t.rejected == t.known_rejected && t.encode_failed == 0 &&
            t.clone_failed == 0 && t.unreadable == 0 && stale == 0;
  return ok ? 0 : 1;
}

// `12` leaves `end` at the final zero byte and passes. `12x` stops at the x, and an empty text has
// no digits to read; both return false and leave `out` unchanged.
bool parse_number(const char* text, std::size_t& out) {
  char* end = nullptr;
  unsigned long long n = std::strtoull(text, &end, 10);
  if (end == text || *end != '\0') return false;
  out = static_cast<std::size_t>(n);
  return true;
}

}  // namespace
}  // namespace quorvel::corpus

int main(int argc, char** argv) {
  quorvel::corpus::Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Returns the argument after the option and moves `i` onto it, so the loop does not take it
    // for a root. `arg` still refers to the option itself, which the message about numbers prints.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "quorvel-corpus: %s needs a value\n", argv[i]);
        std::exit(2);
      }
      return argv[++i];
    };
    std::size_t n = 0;
    if (arg == "--help") {
      std::fputs(quorvel::corpus::kUsage.data(), stdout);
      return 0;
    } else if (arg == "--known") {
      options.known = value();
    } else if (arg == "--also-failing") {
      options.also_failing = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--seeds") {
      options.seeds = value();
    } else if (arg == "--wire-seeds") {
      options.wire_seeds = value();
    } else if (arg == "--max-seeds" || arg == "--jobs") {
      if (!quorvel::corpus::parse_number(value(), n)) {
        std::fprintf(stderr, "quorvel-corpus: %s takes a number\n",
                     std::string(arg).c_str());
        return 2;
      }
      // A value of 0 is accepted for --jobs and selects the default thread count.
      if (arg == "--jobs") {
        options.jobs = static_cast<unsigned>(n);
      } else {
        options.max_seeds = n;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "quorvel-corpus: unknown option %s\n%s", argv[i],
                   quorvel::corpus::kUsage.data());
      return 2;
    } else {
      options.roots.emplace_back(arg);
    }
  }
  // Checked after the loop because roots may stand before, between or after the options.
  if (options.roots.empty()) {
    std::fputs(quorvel::corpus::kUsage.data(), stderr);
    return 2;
  }
  return quorvel::corpus::run(options);
}
