// A Rust source file as the tools read it: loaded, checked, lexed, with
// positions for diagnostics.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lexer.h"
#include "tokens.h"

namespace quorvel::tools {

// Larger files are refused: the lexed form takes many times the file's size.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{64} << 20;

// 1-based line and column; the column counts characters.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// An error to print: `path:line:col: error: message`, then the source line
// and carets under the offending text when `excerpt` is set.
struct Diagnostic {
  std::string path;
  bool has_position = false;
  Position position;
  std::string message;
  std::string excerpt;  // the source line, without its line break
  std::string carets;   // blanks (tabs where the line has tabs), then `^`s
};

// The diagnostic as printed, ending with a line break.
std::string format(const Diagnostic& d);

// A loaded source file. The tokens view into the file's text, so a
// SourceFile is neither copied nor moved.
class SourceFile {
 public:
  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;

  // Reads `path`, checks that it is UTF-8 text of at most kMaxSourceBytes,
  // and lexes it. On failure returns false and describes why in `error`.
  bool load(std::string path, Diagnostic& error);
  // Lexes `text` as if read from `path` (for tests and other callers that
  // hold the text already).
  bool load_text(std::string path, std::string text, Diagnostic& error);

  const std::string& path() const { return path_; }
  std::string_view text() const { return text_; }
  TokenSlice tokens() const { return lexed_.stream.slice(); }

  // Position of a byte offset, and of the start of a token of this file.
  Position position(std::size_t offset) const;
  Position position(const Token& t) const;
  // A diagnostic with carets under the tokens from `first` to `last`
  // (inclusive, both tokens of this file, `last` not before `first`).
  Diagnostic diagnostic(const Token& first, const Token& last,
                        std::string message) const;
  // A diagnostic with one caret at a byte offset.
  Diagnostic diagnostic_at(std::size_t offset, std::string message) const;

 private:
  std::uint32_t offset_of(const Token& t) const;
  std::size_t end_of(const Token& t) const;
  Diagnostic diagnostic_span(std::size_t begin, std::size_t end,
                             std::string message) const;
  void index_lines();

  std::string path_;
  std::string text_;
  lexer::Lexed lexed_;
  // Byte offset where each line starts; line_starts_[0] == 0.
  std::vector<std::uint32_t> line_starts_;
};

}  // namespace quorvel::tools
