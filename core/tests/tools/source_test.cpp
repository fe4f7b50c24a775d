/*
 * The tests write small files, load them through SourceFile and compare the formatted diagnostics
 * byte for byte, caret lines included. A fixture gives each file-based test its own directory and
 * removes it afterwards, and its load_error helper cuts off the path, so the expected texts do not
 * depend on where the temporary directory is. The caret test works on in-memory text instead and
 * picks tokens by index.
 */
#include "source.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class SourceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ =
        fs::path(::testing::TempDir()) /
        ("quorvel_source_test_" +
         std::string(
             ::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const char* name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // Binary mode keeps the bytes as given, and the temporary stream closes at the end of this
    // statement, so the file is complete before it is loaded.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }

  // The formatted error of loading `path`, with the path cut off.
  std::string load_error(const std::string& path) {
    tools::SourceFile file;
    tools::Diagnostic error;
    EXPECT_FALSE(file.load(path, error)) << path;
    std::string text = tools::format(error);
    EXPECT_EQ(text.substr(0, path.size()), path);
    return text.substr(path.size());
  }

  fs::path dir_;
};

TEST_F(SourceFileTest, FilesThatAreNotRustSource) {
  EXPECT_EQ(load_error((dir_ / "missing.rs").string()),
            ": error: cannot open file: No such file or directory\n");
  EXPECT_EQ(load_error(dir_.string()),
            ": error: is a directory, not a Rust source file\n");
  EXPECT_EQ(load_error(write("latin1.rs", "fn f() {}\n// caf\xe9\n")),
            ":2:7: error: not a UTF-8 text file (binary input?)\n");
  // Overlong forms and surrogates are not UTF-8 either.
  EXPECT_EQ(load_error(write("overlong.rs", "\xc0\xaf")),
            ":1:1: error: not a UTF-8 text file (binary input?)\n");
  EXPECT_EQ(load_error(write("surrogate.rs", "a \xed\xa0\x80")),
            ":1:3: error: not a UTF-8 text file (binary input?)\n");
  // The length 10 is explicit because a plain C string would end at the NUL, which is the ninth
  // byte.
  EXPECT_EQ(load_error(write("nul.rs", std::string("fn f() {\0}", 10))),
            ":1:9: error: binary input: the file contains a NUL byte\n");
}

TEST_F(SourceFileTest, TooLargeIsRefusedBeforeReading) {
  std::string path = write("big.rs", "");
  // 100 << 20 is 104857600, above the limit of 67108864 (64 << 20).
  fs::resize_file(path, 100u << 20);  // sparse: no disk space used
  EXPECT_EQ(load_error(path),
            ": error: file too large: 104857600 bytes (at most 67108864 are "
            "read)\n");
}

TEST_F(SourceFileTest, LexErrorShowsTheLineAndACaret) {
  // The tab counts as one column, so the opening quote is at column 10. The caret line repeats the
  // tab and adds eight spaces to line up with it.
  EXPECT_EQ(load_error(write("lex.rs", "fn f() {\n\tlet s = \"open;\n}\n")),
            ":2:10: error: unterminated double quote string\n"
            "\tlet s = \"open;\n"
            "\t        ^\n");
}

TEST_F(SourceFileTest, ReadsUtf8Source) {
  tools::SourceFile file;
  tools::Diagnostic error;
  ASSERT_TRUE(file.load(write("ok.rs", "\xef\xbb\xbf// é\nstruct S;\n"), error))
      << tools::format(error);
  // `struct`, `S` and `;` are counted; the byte order mark and the comment give no tokens.
  EXPECT_EQ(file.tokens().token_count(), 3u);
  EXPECT_EQ(file.position(*file.tokens().first()).line, 2u);
}

// Carets under a span: columns count characters, tabs are kept, a span
// that runs past its line stops at the line's end.
TEST(Diagnostic, Carets) {
  tools::SourceFile file;
  tools::Diagnostic error;
  ASSERT_TRUE(file.load_text(
      "t.rs", "\t/* é */ #[derive(a::Bé)]\nx y\r\nz (\n)", error));
  // The pointer is into the tokens of this text, so it must not be used after the second load_text
  // below.
  const Token* t = file.tokens().first();
  // `#`, `[`, `derive`, `(`, `a`, `:`, `:`, `Bé`, `x`, `y`, `z`, `(`.
  EXPECT_EQ(tools::format(file.diagnostic(t[4], t[7], "m")),
            "t.rs:1:19: error: m\n"
            "\t/* é */ #[derive(a::Bé)]\n"
            "\t                 ^^^^^\n");
  // The span includes its last token, hence three carets for `x y`, and the carriage return is not
  // shown.
  EXPECT_EQ(tools::format(file.diagnostic(t[8], t[9], "two")),
            "t.rs:2:1: error: two\n"
            "x y\n"
            "^^^\n");
  const Token& group = t[11];
  EXPECT_EQ(tools::format(file.diagnostic(group, group, "g")),
            "t.rs:3:3: error: g\n"
            "z (\n"
            "  ^\n");
  // A line too long to show is left out.
  std::string wide(1000, 'x');
  // The `y` follows 1000 letters and a space, which makes column 1002.
  ASSERT_TRUE(file.load_text("w.rs", wide + " y", error));
  EXPECT_EQ(tools::format(file.diagnostic(file.tokens().first()[1],
                                          file.tokens().first()[1], "w")),
            "w.rs:1:1002: error: w\n");
}

}  // namespace
}  // namespace quorvel
