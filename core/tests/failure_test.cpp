/*
 * Checks how error text is built and raised: quoting a message in Rust's debug style, putting a
 * context in front of it, filling `{}` placeholders, and throwing the result as a `Failure`.
 */
#include "failure.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(DebugForm, EscapesAsRustDebugOfStr) {
  struct Case {
    const char* text;
    const char* debug;
  };
  const Case cases[] = {
      {"expected identifier", R"(Error("expected identifier"))"},
      {"say \"hi\"", R"(Error("say \"hi\""))"},
      {"back\\slash", R"(Error("back\\slash"))"},
      {"it's 'quoted'", R"(Error("it's 'quoted'"))"},
      {"line\nbreak\ttab\rcr", R"(Error("line\nbreak\ttab\rcr"))"},
      {"expected `,`", R"(Error("expected `,`"))"},
      {"bell\x07 del\x7f", R"(Error("bell\u{7} del\u{7f}"))"},
      {"Ärger ok", R"(Error("Ärger ok"))"},
      {"", R"(Error(""))"},
  };
  for (const Case& c : cases) EXPECT_EQ(debug_form(c.text), c.debug) << c.text;
  // The explicit length keeps the trailing NUL in the view; built from a bare C string, it would
  // end after `nul`.
  EXPECT_EQ(debug_form(std::string_view("nul\0", 4)), R"(Error("nul\0"))");
}

TEST(Messages, WrapAndFormat) {
  EXPECT_EQ(wrap_error("Unable to parse input", "expected identifier"),
            R"(Unable to parse input: Error("expected identifier"))");
  EXPECT_EQ(format_message("{}::{} has fields", {"E", "B"}), "E::B has fields");
  EXPECT_EQ(format_message("no placeholder", {"x"}), "no placeholder");
  // A placeholder with no argument left stays as `{}`; the row above shows that a surplus argument
  // is dropped.
  EXPECT_EQ(format_message("{} and {}", {"one"}), "one and {}");
}

TEST(Stop, ThrowsFailureWithMessage) {
  try {
    stop("message");
    // Reached when `stop` returns instead of throwing.
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(f.message, "message");
  }
}

}  // namespace
}  // namespace quorvel
