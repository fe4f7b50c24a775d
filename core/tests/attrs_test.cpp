/*
 * Checks how options in attributes are read and how attribute paths are matched. Each case is a
 * row in a table: its text is made into a small Rust item, lexed, parsed and handed to the code
 * under test. The option reader runs first on its own, through a loop that records what it yields,
 * and then through three real callers, which report only the message of the Failure they throw.
 * The callers share one table, so a new row of errors is tried on all three. Parsed items hold
 * slices of the token stream, so in each helper and loop the stream is declared before the item
 * and outlives it.
 */
#include "attrs.h"

#include <gtest/gtest.h>

#include <string>

#include "config.h"
#include "enums.h"
#include "parser.h"
#include "partialclone.h"
#include "test_util.h"

namespace quorvel {
namespace {

// Reads the first attribute of `struct S;` written after `attr`, accepting
// the words `skip` and `debug_fmt`; returns the options read, `;`-separated,
// then ` -> ` and the message the reading stopped with, if any.
std::string read(const std::string& attr) {
  std::string source = attr + " struct S;";
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  // EXPECT_TRUE records a failure but does not return, and ASSERT_TRUE works only in functions
  // returning void, so this return is what keeps value() from being called on a failed parse.
  if (!item.has_value()) return "";
  attrs::OptionReader reader(testing::first_of(item.value().attrs), "Bad a");
  // Declared outside the try block so that the options gathered before a failure are still there
  // for the handler to return.
  std::string out;
  try {
    TokenSlice option;
    while (reader.next(option)) {
      if (!attrs::is_word(option, "skip") &&
          !attrs::is_word(option, "debug_fmt")) {
        // Leaves the loop by throwing a Failure, so a rejected word is not added to the output:
        // `skip, other` gives `skip;` and then the message, without `other;`.
        reader.fail("Invalid meta " + std::string(attrs::path_text(option)));
      }
      out += attrs::path_text(option);
      out += ";";
    }
  } catch (const Failure& f) {
    return out + " -> " + std::string(f.message);
  }
  return out;
}

struct Case {
  const char* attr;
  const char* result;
};

// Repeated options come back once for each time they are written, and one trailing comma is
// allowed. A missing comma is noticed only on the call after the option: for `skip debug_fmt` the
// first next() yields `skip`, and the second fails before `debug_fmt` is yielded.
constexpr Case kCases[] = {
    {"#[a()]", ""},
    {"#[a(skip)]", "skip;"},
    {"#[a(skip,)]", "skip;"},
    {"#[a(skip, skip)]", "skip;skip;"},
    {"#[a[skip]]", "skip;"},
    {"#[a{debug_fmt, skip}]", "debug_fmt;skip;"},
    {"#[a(skip, other)]", "skip; -> Bad a: Error(\"Invalid meta other\")"},
    {"#[a(Skip)]", " -> Bad a: Error(\"Invalid meta Skip\")"},
    {"#[a(::skip)]", " -> Bad a: Error(\"Invalid meta ::skip\")"},
    {"#[a(x::skip)]", " -> Bad a: Error(\"Invalid meta x::skip\")"},
    {"#[a(fn)]", " -> Bad a: Error(\"Invalid meta fn\")"},
    // Options read before a reading error count as read.
    {"#[a(skip debug_fmt)]", "skip; -> Bad a: Error(\"expected `,`\")"},
    {"#[a(skip, ::)]", "skip; -> Bad a: Error(\"expected nested attribute\")"},
};

TEST(OptionReader, ReadsOptionLists) {
  for (const Case& c : kCases) {
    EXPECT_EQ(read(c.attr), c.result) << c.attr;
  }
}

// The three readers of helper attributes, each with a word it accepts. Each
// returns the message it stopped with on the attribute `attr`, or "".
struct Caller {
  const char* name;
  const char* word;
  const char* failure;
  // A plain function pointer, to which the lambdas in kCallers convert because they capture
  // nothing.
  std::string (*stop_message)(const std::string& attr);
};

// Parses `source` as one item, runs `read` on it and turns a thrown Failure into its message. What
// `read` returns is ignored, so an empty result means that it did not throw, or that the parse
// failed and the test is already marked as failed.
template <typename Read>
std::string stop_message(const std::string& source, Read read) {
  lexer::Lexed lexed = testing::lex_ok(source);
  Parsed<Item> item = parser::parse_item(lexed.stream.slice());
  EXPECT_TRUE(item.has_value()) << source << ": " << item.error();
  if (!item.has_value()) return "";
  try {
    read(item.value());
  } catch (const Failure& f) {
    return std::string(f.message);
  }
  return "";
}

// The order matters: RawHelperPathsAreRead pairs these entries by index with its own list of
// messages, so an entry added or moved here needs the same change there.
const Caller kCallers[] = {
    {"value_enum", "skip", "Failed to parse value_enum attribute",
     [](const std::string& attr) {
       return stop_message("enum E { " + attr + " V }", [](const Item& item) {
         enums::value_enum_should_skip(testing::first_of(item.variants).attrs);
       });
     }},
    {"cfg_display", "skip", "Failed to parse cfg_display field attribute",
     [](const std::string& attr) {
       return stop_message("struct S { " + attr + " x: u8 }",
                           [](const Item& item) {
                             config::parse_cfg_display_attrs(
                                 testing::first_of(item.fields.list));
                           });
     }},
    {"partial_clone", "partial",
     "partial_clone attribute missing nested attribute of 'partial' or "
     "'default'",
     [](const std::string& attr) {
       return stop_message("struct S { " + attr + " x: u8 }",
                           [](const Item& item) {
                             partialclone::parse_partial_clone_attr(
                                 testing::first_of(item.fields.list));
                           });
     }},
};

// `text` with `@` replaced by the attribute's name and `$` by a word the
// caller accepts.
std::string fill(std::string_view text, const Caller& caller) {
  std::string out;
  // Goes over the pattern once, so inserted text is not searched again. For value_enum, `#[@($,
  // ::)]` becomes `#[value_enum(skip, ::)]`. Neither `@` nor `$` can stand for itself in a
  // pattern.
  for (char c : text) {
    if (c == '@') {
      out += caller.name;
    } else if (c == '$') {
      out += caller.word;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The reader's own errors, each stopping every caller with the caller's
// text and the error's debug form.
TEST(OptionReader, StopsWithTheCallersText) {
  struct ReaderError {
    const char* attr;
    const char* error;
  };
  // Rows that begin with an accepted word also show that a caller keeps reading after it, since
  // the error comes from a later next(). In `$,,` the first comma ends the option and the second
  // stands where an option should begin, hence the complaint about a token, not about a missing
  // comma.
  constexpr ReaderError kErrors[] = {
      {"#[@]", "expected attribute arguments in parentheses: #[@(...)]"},
      {"#[@ = 1]", "expected parentheses: #[@(...)]"},
      {"#[@ = \"$\"]", "expected parentheses: #[@(...)]"},
      {"#[@($ = true)]", "expected `,`"},
      {"#[@($(x))]", "expected `,`"},
      {"#[@($ $)]", "expected `,`"},
      {"#[@(\"$\")]", "unexpected literal in nested attribute, expected ident"},
      {"#[@(1)]", "unexpected literal in nested attribute, expected ident"},
      {"#[@(=)]", "unexpected token in nested attribute, expected ident"},
      {"#[@(#)]", "unexpected token in nested attribute, expected ident"},
      {"#[@(($))]", "unexpected token in nested attribute, expected ident"},
      {"#[@($,,)]", "unexpected token in nested attribute, expected ident"},
      {"#[@(,)]", "unexpected token in nested attribute, expected ident"},
      {"#[@(::)]", "expected nested attribute"},
      {"#[@($, ::)]", "expected nested attribute"},
      {"#[@(x::)]", "expected identifier"},
  };
  for (const Caller& caller : kCallers) {
    for (const ReaderError& e : kErrors) {
      std::string attr = fill(e.attr, caller);
      // The expected text is filled in as well, because some errors quote the attribute's name.
      EXPECT_EQ(caller.stop_message(attr),
                wrap_error(caller.failure, fill(e.error, caller)))
          << attr;
    }
  }
}

// An option word must be written plainly; an attribute's path names the
// attribute raw or not, as the compiler reads it.
TEST(WordTest, MatchesOneExactIdentifier) {
  struct WordCase {
    const char* path;
    bool word;
    bool attr;
  };
  // `r#skip` is the one row where the two answers differ; a path of several segments matches
  // neither way, even when it ends in `skip`.
  const WordCase cases[] = {
      {"skip", true, true},      {"r#skip", false, true},
      {"Skip", false, false},    {"::skip", false, false},
      {"x::skip", false, false}, {"r#x::skip", false, false},
      {"skipped", false, false}, {"r#skipped", false, false},
  };
  for (const WordCase& c : cases) {
    std::string source = std::string("#[") + c.path + "] struct S;";
    lexer::Lexed lexed = testing::lex_ok(source);
    Parsed<Item> item = parser::parse_item(lexed.stream.slice());
    // Ends the whole test at the first source that does not parse, leaving the later rows
    // unchecked.
    ASSERT_TRUE(item.has_value()) << source;
    TokenSlice path = item.value().attrs[0].path;
    EXPECT_EQ(attrs::is_word(path, "skip"), c.word) << c.path;
    EXPECT_EQ(attrs::is_attr(path, "skip"), c.attr) << c.path;
  }
}

// Each reader takes `#[r#name(...)]` for its helper attribute: it reads the
// options, and names the attribute as written in its messages.
TEST(OptionReader, RawHelperPathsAreRead) {
  // One message per entry of kCallers, in the same order; a shorter list would be read past its
  // end by the loop below.
  const char* const kClassifierErrors[] = {
      "Invalid value_enum meta", "Invalid cfg_display meta",
      "nested partial_clone attribute must be 'partial' or 'default'"};
  for (std::size_t i = 0; i < std::size(kCallers); ++i) {
    const Caller& caller = kCallers[i];
    EXPECT_EQ(caller.stop_message(fill("#[r#@($)]", caller)), "")
        << caller.name;
    // The accepted word comes first, so the failure can come only from the caller turning down
    // `other`, which shows that the options of a raw path are really read.
    EXPECT_EQ(caller.stop_message(fill("#[r#@($, other)]", caller)),
              wrap_error(caller.failure, kClassifierErrors[i]))
        << caller.name;
    EXPECT_EQ(caller.stop_message(fill("#[r#@]", caller)),
              wrap_error(caller.failure,
                         fill("expected attribute arguments in parentheses: "
                              "#[r#@(...)]",
                              caller)))
        << caller.name;
    // An attribute of another path, raw or not, is passed over.
    EXPECT_EQ(caller.stop_message(fill("#[r#x(other)] #[x::@(other)]", caller)),
              "")
        << caller.name;
  }
}

TEST(ReprPacked, FoundInEveryReprAttribute) {
  struct PackedCase {
    const char* attrs;
    bool packed;
  };
  // `packed` counts only as an entry of the repr list itself, with or without an argument: inside
  // `align(...)`, after `=` or under another path it does not. The fourth row has it in the last
  // of three attributes, so stopping at the first repr would miss it.
  const PackedCase cases[] = {
      {"#[repr(packed)]", true},
      {"#[repr(packed(2))]", true},
      {"#[repr(C, packed)]", true},
      {"#[repr(align(8))] #[doc = \"x\"] #[repr(C, packed(4),)]", true},
      {"#[repr(r#packed)] #[derive(Clone)]", true},
      {"#[r#repr(packed)]", true},
      // `#[$m]` and `#[repr($h)]` from `macro_rules!` fragments.
      {"#[__open repr(C, packed) __close]", true},
      {"#[repr(C, __open __open packed __close __close)]", true},
      {"", false},
      {"#[repr(C)] #[repr(align(8), transparent)]", false},
      {"#[repr(align(packed))]", false},
      {"#[repr = \"packed\"] #[repr] #[derive(packed)]", false},
      {"#[x::repr(packed)] #[Repr(packed)] #[doc = \"repr(packed)\"]", false},
  };
  for (const PackedCase& c : cases) {
    std::string source = std::string(c.attrs) + " struct S;";
    lexer::Lexed lexed = testing::lex_ok(source);
    // Source text cannot spell a group without delimiters, so the rows mark one with the words
    // `__open` and `__close`, and the lexed stream is converted before it is parsed.
    TokenStream input = testing::with_invisible_groups(lexed.stream);
    Parsed<Item> item = parser::parse_item(input.slice());
    ASSERT_TRUE(item.has_value()) << source << ": " << item.error();
    EXPECT_EQ(attrs::is_packed(item.value().attrs), c.packed) << c.attrs;
  }
}

}  // namespace
}  // namespace quorvel
