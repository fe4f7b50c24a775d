/*
 * Loads a Rust source text, rejects what cannot be lexed, and turns byte offsets into printable
 * diagnostics. load reads the file and hands the bytes to load_text, which checks the size,
 * indexes the lines, checks for UTF-8 and NUL bytes, and only then lexes. The line index has to
 * exist before the content checks, because their errors already go through diagnostic_span. Token
 * positions go from the token's index in the stream to its byte offset, then to line and column.
 */
#include "source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace quorvel::tools {

namespace {

// Source lines longer than this are not shown under a diagnostic.
constexpr std::size_t kMaxExcerptBytes = 400;

std::string errno_text(int error) {
  return std::system_category().message(error);
}

// Leaves has_position false, so format prints the path with no line or column. It suits errors
// raised before there is a line index to look into.
Diagnostic file_error(const std::string& path, std::string message) {
  Diagnostic d;
  d.path = path;
  d.message = std::move(message);
  return d;
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Offset of the first byte that does not belong to well-formed UTF-8, or
// npos.
std::size_t invalid_utf8_at(std::string_view s) {
  // Each pass decodes one whole sequence, so a failure reports its lead byte, not the byte that
  // broke it. For example, C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9, which is at least 0x80 and
  // accepted.
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    char32_t min = 0;
    char32_t value = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, value = c & 0x07;
    } else {
      // Reached by a continuation byte with no lead before it, and by F8 to FF.
      return i;
    }
    if (s.size() - i < len) return i;
    for (std::size_t k = 1; k < len; ++k) {
      auto n = static_cast<unsigned char>(s[i + k]);
      if (!is_continuation(n)) return i;
      value = (value << 6) | (n & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. The other tests reject
    // values past the Unicode range and surrogates, such as ED A0 80, which decodes to 0xD800.
    if (value < min || value > 0x10FFFF ||
        (value >= 0xD800 && value <= 0xDFFF)) {
      return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

// Number of characters in UTF-8 text.
std::uint32_t char_count(std::string_view s) {
  std::uint32_t n = 0;
  for (char c : s) {
    if (!is_continuation(static_cast<unsigned char>(c))) ++n;
  }
  return n;
}

// Reads the whole of `fd` into `out`, refusing more than kMaxSourceBytes.
// Returns an error message, or an empty string on success.
std::string read_all(int fd, std::string& out) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return "cannot read file: " + errno_text(errno);
  if (S_ISDIR(st.st_mode)) return "is a directory, not a Rust source file";
  // The reported size is trusted only for regular files, so an oversized one is refused before any
  // of it is read.
  if (S_ISREG(st.st_mode) &&
      static_cast<std::uint64_t>(st.st_size) > kMaxSourceBytes) {
    return "file too large: " + std::to_string(st.st_size) +
           " bytes (at most " + std::to_string(kMaxSourceBytes) + " are read)";
  }
  if (S_ISREG(st.st_mode)) out.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return "cannot read file: " + errno_text(errno);
    }
    if (n == 0) break;
    // Checked again while reading, since pipes have no useful size up front and a file can grow
    // after fstat.
    if (out.size() + static_cast<std::size_t>(n) > kMaxSourceBytes) {
      return "file too large: more than " + std::to_string(kMaxSourceBytes) +
             " bytes";
    }
    out.append(buffer, static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

std::string format(const Diagnostic& d) {
  std::string out = d.path;
  if (d.has_position) {
    out += ':' + std::to_string(d.position.line) + ':' +
           std::to_string(d.position.column);
  }
  out += ": error: ";
  out += d.message;
  out += '\n';
  if (!d.excerpt.empty()) {
    out += d.excerpt;
    out += '\n';
    out += d.carets;
    out += '\n';
  }
  return out;
}

bool SourceFile::load(std::string path, Diagnostic& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = file_error(path, "cannot open file: " + errno_text(errno));
    return false;
  }
  std::string text;
  std::string problem = read_all(fd, text);
  ::close(fd);
  // Returning here leaves a previously loaded file untouched, whereas a failure inside load_text
  // has already replaced the path and text.
  if (!problem.empty()) {
    error = file_error(path, std::move(problem));
    return false;
  }
  return load_text(std::move(path), std::move(text), error);
}

bool SourceFile::load_text(std::string path, std::string text,
                           Diagnostic& error) {
  path_ = std::move(path);
  text_ = std::move(text);
  // Drops the old tokens, which viewed into the text just replaced, so a failed load does not
  // leave them behind.
  lexed_ = lexer::Lexed{};
  if (text_.size() > kMaxSourceBytes) {
    error =
        file_error(path_, "file too large: " + std::to_string(text_.size()) +
                              " bytes (at most " +
                              std::to_string(kMaxSourceBytes) + " are read)");
    return false;
  }
  index_lines();
  if (std::size_t bad = invalid_utf8_at(text_); bad != std::string::npos) {
    error = diagnostic_at(bad, "not a UTF-8 text file (binary input?)");
    // With the excerpt empty, format also skips the carets, so raw binary bytes are not printed.
    error.excerpt.clear();
    return false;
  }
  if (std::size_t nul = text_.find('\0'); nul != std::string::npos) {
    error = diagnostic_at(nul, "binary input: the file contains a NUL byte");
    error.excerpt.clear();
    return false;
  }
  lexed_ = lexer::lex(text_);
  if (!lexed_.ok) {
    std::size_t at = std::min(lexed_.error.offset, text_.size());
    error = diagnostic_at(at, lexed_.error.message);
    return false;
  }
  return true;
}

void SourceFile::index_lines() {
  line_starts_.clear();
  line_starts_.push_back(0);
  for (std::size_t i = 0; i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      // The size limit of 64 MiB, checked before this runs, keeps every offset within 32 bits. A
      // text ending in a line break gets a last, empty line that starts at the text's size.
      line_starts_.push_back(static_cast<std::uint32_t>(i + 1));
    }
  }
}

Position SourceFile::position(std::size_t offset) const {
  offset = std::min(offset, text_.size());
  auto next = std::upper_bound(line_starts_.begin(), line_starts_.end(),
                               static_cast<std::uint32_t>(offset));
  auto line = static_cast<std::size_t>(next - line_starts_.begin()) - 1;
  std::size_t start = line_starts_[line];
  Position p;
  p.line = static_cast<std::uint32_t>(line + 1);
  p.column =
      char_count(std::string_view(text_).substr(start, offset - start)) + 1;
  return p;
}

std::uint32_t SourceFile::offset_of(const Token& t) const {
  // The token must be an element of this file's own stream, not a copy, because its address gives
  // its index into the offsets.
  auto index = static_cast<std::size_t>(&t - tokens().first());
  return lexed_.offsets[index];
}

Position SourceFile::position(const Token& t) const {
  return position(offset_of(t));
}

// End offset of a leaf as written: identifiers with their `r#`, literals
// as in source, one character for punctuation and group delimiters.
std::size_t SourceFile::end_of(const Token& t) const {
  std::size_t begin = offset_of(t);
  switch (t.kind) {
    case TokenKind::Ident:
      return begin + t.text.size() + (t.raw ? 2 : 0);
    case TokenKind::Literal:
      return begin + t.text.size();
    case TokenKind::Punct:
    case TokenKind::Group:
      break;
  }
  return begin + 1;
}

Diagnostic SourceFile::diagnostic(const Token& first, const Token& last,
                                  std::string message) const {
  return diagnostic_span(offset_of(first), end_of(last), std::move(message));
}

Diagnostic SourceFile::diagnostic_at(std::size_t offset,
                                     std::string message) const {
  return diagnostic_span(offset, offset + 1, std::move(message));
}

Diagnostic SourceFile::diagnostic_span(std::size_t begin, std::size_t end,
                                       std::string message) const {
  Diagnostic d;
  d.path = path_;
  d.has_position = true;
  d.position = position(begin);
  d.message = std::move(message);
  std::size_t line_start = line_starts_[d.position.line - 1];
  // Stops before the line break; the last line has none after it and runs to the end of the text.
  std::size_t line_end = d.position.line < line_starts_.size()
                             ? line_starts_[d.position.line] - 1
                             : text_.size();
  std::string_view line =
      std::string_view(text_).substr(line_start, line_end - line_start);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.size() > kMaxExcerptBytes) return d;
  d.excerpt = std::string(line);
  // The offset may lie on the line break itself, past the trimmed line. Capping it here also keeps
  // the lower bound of the clamp below no greater than its upper bound.
  std::size_t caret_at = std::min(begin - line_start, line.size());
  for (char c : line.substr(0, caret_at)) {
    if (!is_continuation(static_cast<unsigned char>(c))) {
      d.carets += c == '\t' ? '\t' : ' ';
    }
  }
  // A span that continues on later lines is underlined only to the end of its first line.
  std::size_t caret_end = std::clamp(end - line_start, caret_at, line.size());
  std::uint32_t width = char_count(line.substr(caret_at, caret_end - caret_at));
  // At least one caret is drawn, even when the span starts at the end of the line and covers no
  // characters.
  d.carets.append(std::max<std::uint32_t>(width, 1), '^');
  return d;
}

}  // namespace quorvel::tools
