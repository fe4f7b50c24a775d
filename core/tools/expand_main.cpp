// quorvel-expand: prints what the macros generate for the items of Rust
// source files, without compiling them.
//
//   quorvel-expand [--derive NAME] [--check] [--format] [--all KIND] FILE...
//
// Exit status: 0 when every item expanded, 1 when an item failed or a file
// could not be read, 2 on a usage error.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "failure.h"
#include "generators.h"
#include "parser.h"
#include "pretty.h"
#include "scan.h"
#include "source.h"

// POSIX leaves the declaration of `environ` to the program. It is passed to posix_spawn so that
// rustfmt runs with this process's environment.
extern char** environ;

namespace quorvel::tools {
namespace {

constexpr std::string_view kUsage =
    "usage: quorvel-expand [options] FILE...\n"
    "\n"
    "Prints the code the quorvel macros generate for the structs, enums and\n"
    "unions of each Rust source file that use them, without compiling.\n"
    "\n"
    "options:\n"
    "  --derive NAME  only the macro NAME (as EnumDisplay)\n"
    "  --check        print only the errors\n"
    "  --format       pipe the generated code through rustfmt\n"
    "  --all KIND     every struct, enum, union or item (KIND), whether or\n"
    "                 not it uses a macro: run --derive NAME on each, or\n"
    "                 without --derive only parse each, and print a summary\n"
    "  --help         print this text\n"
    "\n"
    "Exit status: 0 when every item expanded, 1 when one failed or a file\n"
    "could not be read, 2 on a usage error.\n";

enum class AllKind { Struct, Enum, Union, Item };

// With `only` null no macro is singled out, and with `all` empty the items are expanded by the
// macros they use. The two combine: --all with --derive runs that one generator on the items of
// the kind, and --all alone just parses them.
struct Options {
  const Generator* only = nullptr;
  bool check = false;
  bool format = false;
  std::optional<AllKind> all;
  std::vector<std::string> files;
};

std::string known_macros() {
  std::string names;
  for (const Generator& g : generators()) {
    if (!names.empty()) names += ", ";
    names += g.name;
  }
  return names;
}

void usage_error(const std::string& message) {
  std::fprintf(stderr,
               "quorvel-expand: %s\n"
               "usage: quorvel-expand [--derive NAME] [--check] [--format] "
               "[--all KIND] FILE... (--help for more)\n",
               message.c_str());
}

// Reads the command line; returns the exit status to stop with, if any.
std::optional<int> parse_options(int argc, char** argv, Options& options) {
  // Set by `--`, after which an argument such as `--check` is taken as a file name.
  bool files_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // A lone `-` and an empty argument count as file names too.
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      options.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return 0;
    }
    if (arg == "--check") {
      options.check = true;
      continue;
    }
    if (arg == "--format") {
      options.format = true;
      continue;
    }
    std::string_view value;
    std::string_view name = arg;
    // Both `--derive=NAME` and `--derive NAME` end up in `name` and `value`. An unknown option
    // with a value, or a flag given one as in `--check=1`, matches none of the tests below and is
    // reported as unknown.
    if (std::size_t eq = arg.find('='); eq != std::string_view::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
    } else if (arg == "--derive" || arg == "--all") {
      if (i + 1 == argc) {
        usage_error(std::string(arg) + " needs a value");
        return 2;
      }
      // The next argument is taken as it is, even if it starts with a dash, so `--derive --check`
      // fails with the unknown macro '--check'.
      value = argv[++i];
    }
    if (name == "--derive") {
      // The name is resolved here, so a misspelled macro stops the run before any file is read. If
      // the option is repeated, the last one counts.
      options.only = find_generator(value);
      if (options.only == nullptr) {
        usage_error("unknown macro '" + std::string(value) +
                    "'; the macros are " + known_macros());
        return 2;
      }
      continue;
    }
    if (name == "--all") {
      if (value == "struct") {
        options.all = AllKind::Struct;
      } else if (value == "enum") {
        options.all = AllKind::Enum;
      } else if (value == "union") {
        options.all = AllKind::Union;
      } else if (value == "item") {
        options.all = AllKind::Item;
      } else {
        usage_error("--all takes struct, enum, union or item, not '" +
                    std::string(value) + "'");
        return 2;
      }
      continue;
    }
    usage_error("unknown option " + std::string(arg));
    return 2;
  }
  if (options.files.empty()) {
    usage_error("no input files");
    return 2;
  }
  return std::nullopt;
}

bool kind_matches(AllKind wanted, ItemKind kind) {
  switch (wanted) {
    case AllKind::Struct:
      return kind == ItemKind::Struct;
    case AllKind::Enum:
      return kind == ItemKind::Enum;
    case AllKind::Union:
      return kind == ItemKind::Union;
    case AllKind::Item:
      return true;
  }
  // Reached only by a value outside the enumeration; the switch has no default, so a compiler can
  // warn about a kind added later.
  return false;
}

// The rustfmt executable on the PATH, or empty.
std::string find_rustfmt() {
  const char* path = std::getenv("PATH");
  // An unset PATH is treated like an empty one, which is a single empty entry.
  std::string_view dirs = path != nullptr ? path : "";
  while (true) {
    std::size_t colon = dirs.find(':');
    // On the last entry `colon` is npos and substr takes the rest. For `/a::/b` the candidates are
    // `/a/rustfmt`, `./rustfmt` and `/b/rustfmt`, in that order.
    std::string dir(dirs.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/rustfmt";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) return {};
    dirs.remove_prefix(colon + 1);
  }
}

// Runs `rustfmt` over `code`. Returns the formatted text, or nothing after
// describing the failure in `problem`. rustfmt's own messages go to stderr.
std::optional<std::string> run_rustfmt(const std::string& rustfmt,
                                       const std::string& code,
                                       std::string& problem) {
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the original descriptors out of the child. If it inherited the write end
  // of its own input, it would never see the end of that input. The duplicates made below on 0 and
  // 1 do not have the flag and stay open.
  if (::pipe2(to_child, O_CLOEXEC) != 0) {
    problem = std::system_category().message(errno);
    return std::nullopt;
  }
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    problem = std::system_category().message(errno);
    ::close(to_child[0]);
    ::close(to_child[1]);
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
  std::string edition = "--edition=2021";
  // posix_spawn wants an array of mutable pointers that ends in null. The strings behind it are
  // named variables, so they outlive the call.
  char* args[] = {const_cast<char*>(rustfmt.c_str()), edition.data(), nullptr};
  pid_t pid = 0;
  int spawned =
      posix_spawn(&pid, rustfmt.c_str(), &actions, nullptr, args, environ);
  // The child has its own copies by now. This process must give up the write end of the output
  // pipe, since read would not report the end while any writer is open.
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  // posix_spawn returns the error number itself, so errno is not consulted here.
  if (spawned != 0) {
    problem = std::system_category().message(spawned);
    ::close(to_child[1]);
    ::close(from_child[0]);
    return std::nullopt;
  }
  // Write and read at once, so neither side waits on a full pipe.
  ::fcntl(to_child[1], F_SETFL, O_NONBLOCK);
  std::string out;
  std::size_t written = 0;
  int in_fd = to_child[1];
  // With nothing to send, closing the pipe at once tells rustfmt that its input is complete.
  if (code.empty()) {
    ::close(in_fd);
    // From here on -1 means that the input side is closed, which also makes poll watch one
    // descriptor instead of two.
    in_fd = -1;
  }
  char buffer[1 << 16];
  while (true) {
    pollfd fds[2] = {{from_child[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (::poll(fds, in_fd >= 0 ? 2 : 1, -1) < 0) {
      // A signal can interrupt the wait; nothing was transferred, so the round starts again.
      if (errno == EINTR) continue;
      break;
    }
    // Errors and hang-ups lead to the write as well. If rustfmt has stopped reading, write fails
    // with EPIPE and the branch below closes the pipe. This relies on main ignoring SIGPIPE.
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      // The descriptor is non-blocking, so write may take just part of the rest. `written`
      // remembers how far it got, and the next round goes on from there.
      ssize_t n = ::write(in_fd, code.data() + written, code.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing is what ends rustfmt's input, so it happens when everything is written and also on
      // a lasting error. EAGAIN and EINTR just mean another attempt.
      if ((n < 0 && errno != EAGAIN && errno != EINTR) ||
          written == code.size()) {
        ::close(in_fd);
        in_fd = -1;
      }
    }
    // A hang-up may be reported while data is still in the pipe, so reading goes on until read
    // returns 0.
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t n = ::read(from_child[0], buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        break;
      }
    }
  }
  // Still open if the output ended before all of the code was written.
  if (in_fd >= 0) ::close(in_fd);
  ::close(from_child[0]);
  int status = 0;
  // Waiting also collects the finished child, and the loop repeats if a signal interrupts it.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A failed run gives no text even if some output arrived, so the caller never prints
  // half-formatted code.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    problem = WIFEXITED(status)
                  ? "exit status " + std::to_string(WEXITSTATUS(status))
                  : "killed by signal " + std::to_string(WTERMSIG(status));
    return std::nullopt;
  }
  return out;
}

// Where the output goes: generated code to stdout (through rustfmt with
// --format), diagnostics to stderr, in the order they arise.
class Output {
 public:
  // `options` is kept as a reference and has to outlive this object. An empty `rustfmt` means that
  // code is printed directly.
  Output(const Options& options, std::string rustfmt)
      : options_(options), rustfmt_(std::move(rustfmt)) {}

  void code(std::string_view text) {
    if (options_.check) return;
    if (!rustfmt_.empty()) {
      // rustfmt is started once per file, so the pieces are collected here until end_file.
      pending_ += text;
    } else {
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  }

  // Starts a block of generated code, a blank line after the previous one.
  void block(std::string_view header) {
    // The count runs on across files, so the first block of a later file is set apart as well.
    if (blocks_++ > 0) code("\n");
    code(header);
  }

  void error(const Diagnostic& d) { note(format(d)); }

  void note(std::string_view text) {
    // stdout may be buffered, so it is flushed first to put the message after the code already
    // written when both streams go to the same place. Code still held in `pending_` is not
    // affected and follows at end_file.
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
  }

  // Ends the output of one file: formats what it generated.
  void end_file() {
    // Also the way out when rustfmt is not used, since nothing is collected then.
    if (pending_.empty()) return;
    std::string problem;
    std::optional<std::string> formatted =
        run_rustfmt(rustfmt_, pending_, problem);
    // A formatting failure costs nothing but the layout: the collected code is printed as
    // generated, and the exit status does not change.
    if (!formatted) {
      note("quorvel-expand: rustfmt failed (" + problem +
           "); printing the output unformatted\n");
    }
    // This binds to one of the two strings without a copy, so `pending_` may be cleared only after
    // the write.
    const std::string& text = formatted ? *formatted : pending_;
    std::fwrite(text.data(), 1, text.size(), stdout);
    pending_.clear();
  }

 private:
  const Options& options_;
  std::string rustfmt_;
  std::string pending_;
  std::size_t blocks_ = 0;
};

// Runs one generator; on success prints its output under a header, on
// failure prints the diagnostic at `at_first..at_last`. Returns success.
bool expand(const SourceFile& file, const Generator& g, TokenSlice input,
            const Token& at_first, const Token& at_last,
            const scan::FoundItem& item, Output& out) {
  std::string failure;
  TokenStream generated;
  try {
    // Whatever the generator throws is turned into a message, so a failing item does not keep the
    // following ones from being expanded.
    generated = g.run(input);
  } catch (const Failure& f) {
    failure = f.message;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception, so it has to be caught before the general handler to get
    // its own wording.
    failure = "out of memory while expanding";
  } catch (const std::exception& e) {
    failure = std::string("internal error: ") + e.what();
  } catch (...) {
    failure = "internal error";
  }
  if (!failure.empty()) {
    out.error(file.diagnostic(at_first, at_last, failure));
    return false;
  }
  // The line is that of `at_first`: the macro's path for a use, the item's name with --all. The
  // result looks like `// a.rs:12: EnumDisplay on Color`.
  std::string header = "// " + file.path() + ':' +
                       std::to_string(file.position(at_first).line) + ": " +
                       std::string(g.name) + " on " +
                       std::string(printed(*item.name)) + "\n";
  out.block(header);
  std::string text = pretty::print(generated.slice());
  out.code(text.empty() ? "// (nothing generated)\n" : text);
  return true;
}

// The generator a use names, if it is one of ours of the right kind and
// not excluded by --derive.
const Generator* generator_for(const scan::MacroUse& use,
                               const Options& options) {
  const Generator* g = find_generator(use.name);
  if (g == nullptr) return nullptr;
  // The name alone is not enough: a derive generator is not run for an attribute of the same name,
  // nor the other way round.
  if ((g->kind == MacroKind::Derive) != use.derive) return nullptr;
  // Both pointers come from find_generator, so comparing addresses is enough to tell whether it is
  // the same macro.
  if (options.only != nullptr && options.only != g) return nullptr;
  return g;
}

struct Counts {
  // The totals cover all files of the run. An item is counted before it can fail, so `failed`
  // never exceeds `items` and the subtraction in the summary cannot wrap.
  std::size_t items = 0;
  std::size_t failed = 0;
};

// Expands the macros each item uses. Returns false if one failed.
bool expand_uses(const SourceFile& file,
                 const std::vector<scan::FoundItem>& items,
                 const Options& options, Output& out) {
  bool ok = true;
  std::size_t expanded = 0;
  for (const scan::FoundItem& item : items) {
    for (const scan::MacroUse& use : scan::macro_uses(item)) {
      const Generator* g = generator_for(use, options);
      if (g == nullptr) continue;
      ++expanded;
      // The input is built anew for each use and leaves out the attribute that holds it. For
      // `#[derive(A, B)]` that is the whole derive list, so both generators get the same item
      // without it.
      TokenStream input = scan::without_attr(item, use.attr);
      // `last()` is one past the end while the diagnostic takes its last token inclusively, hence
      // the step back.
      const Token& last = *(use.path.last() - 1);
      // `&=` evaluates the call whatever `ok` is, so one failure does not skip the remaining uses.
      ok &= expand(file, *g, input.slice(), *use.path.first(), last, item, out);
    }
  }
  // `expanded` counts attempts, so a file whose expansions all failed does not get this line. It
  // goes out as a comment in the generated code, which --check suppresses anyway.
  if (expanded == 0 && !options.check) {
    std::string what = options.only != nullptr ? std::string(options.only->name)
                                               : std::string("a quorvel macro");
    out.block("// " + file.path() + ": no item uses " + what + "\n");
  }
  return ok;
}

// --all: every item of the kind, expanded with --derive or only parsed.
void expand_all(const SourceFile& file,
                const std::vector<scan::FoundItem>& items,
                const Options& options, Output& out, Counts& counts) {
  for (const scan::FoundItem& item : items) {
    if (!kind_matches(*options.all, item.kind)) continue;
    ++counts.items;
    if (options.only != nullptr) {
      // An item that names the macro gets it the way the host calls it.
      const scan::MacroUse* named = nullptr;
      // `named` points into this vector, so the vector has to stay alive until the attribute index
      // has been read.
      std::vector<scan::MacroUse> uses = scan::macro_uses(item);
      for (const scan::MacroUse& use : uses) {
        // `only` is set here, so a match can be nothing but the requested generator. The first use
        // wins, and the item is expanded once even if it names the macro twice.
        if (generator_for(use, options) != nullptr) {
          named = &use;
          break;
        }
      }
      TokenStream input;
      if (named != nullptr) {
        input = scan::without_attr(item, named->attr);
      } else {
        // An item that does not use the macro is passed on with all its attributes.
        Builder(input).copy(item.tokens);
      }
      if (!expand(file, *options.only, input.slice(), *item.name, *item.name,
                  item, out)) {
        ++counts.failed;
      }
      continue;
    }
    // Without --derive nothing is printed for an item that parses; it just shows up in the
    // summary.
    Parsed<Item> parsed = parser::parse_item(item.tokens);
    if (!parsed.has_value()) {
      ++counts.failed;
      out.error(file.diagnostic(
          *item.name, *item.name,
          std::string(wrap_error(std::string("cannot parse ") +
                                     std::string(scan::kind_word(item.kind)) +
                                     ' ' + std::string(printed(*item.name)),
                                 parsed.error()))));
    }
  }
}

int run(const Options& options) {
  std::string rustfmt;
  // With --check no code is printed, so rustfmt is not looked for.
  if (options.format && !options.check) {
    rustfmt = find_rustfmt();
    // Not an error: the empty path makes Output print directly, and the exit status is unaffected.
    if (rustfmt.empty()) {
      std::fputs(
          "quorvel-expand: rustfmt is not on the PATH; printing the output "
          "unformatted\n",
          stderr);
    }
  }
  Output out(options, rustfmt);
  bool ok = true;
  Counts counts;
  for (const std::string& path : options.files) {
    // The handlers are inside the loop, so a file that fails is reported and the next one is still
    // processed.
    try {
      SourceFile file;
      Diagnostic error;
      if (!file.load(path, error)) {
        out.error(error);
        ok = false;
        continue;
      }
      // The items point to tokens owned by `file`, which therefore has to outlive them; both last
      // until the end of this block.
      std::vector<scan::FoundItem> items = scan::find_items(file.tokens());
      if (options.all) {
        expand_all(file, items, options, out, counts);
      } else {
        ok &= expand_uses(file, items, options, out);
      }
    } catch (const std::bad_alloc&) {
      out.note(path + ": error: out of memory\n");
      ok = false;
    } catch (const std::exception& e) {
      out.note(path + ": error: internal error: " + e.what() + "\n");
      ok = false;
    }
    // Runs after an exception too, so code generated before it is still printed. A file that
    // failed to load skips this, having generated nothing.
    out.end_file();
  }
  if (options.all) {
    // The summary goes to stderr, apart from the generated code. With 5 items and 2 failures it
    // reads `5 items, 3 parsed, 2 rejected`, or `3 expanded, 2 failed` with --derive.
    std::string summary = "quorvel-expand: " + std::to_string(counts.items) +
                          " items, " +
                          std::to_string(counts.items - counts.failed) +
                          (options.only ? " expanded, " : " parsed, ") +
                          std::to_string(counts.failed) +
                          (options.only ? " failed\n" : " rejected\n");
    out.note(summary);
    // expand_all reports failures through the counts alone, so they enter the exit status here.
    // Files that could not be read have already cleared `ok` and are not among the counts.
    ok &= counts.failed == 0;
  }
  std::fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace
}  // namespace quorvel::tools

int main(int argc, char** argv) {
  // A rustfmt that exits early must not kill us through a broken pipe.
  std::signal(SIGPIPE, SIG_IGN);
  quorvel::tools::Options options;
  // A value means the run ends here: 0 after --help, 2 after a usage error.
  if (std::optional<int> status =
          quorvel::tools::parse_options(argc, argv, options)) {
    return *status;
  }
  return quorvel::tools::run(options);
}
