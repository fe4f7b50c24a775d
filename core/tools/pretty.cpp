#include "pretty.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <vector>

namespace quorvel::pretty {

namespace {

// A braced group wider than this goes on lines of its own.
constexpr std::size_t kMaxInlineBrace = 72;

// How far ahead a `<` looks for its `>` before it is taken for less-than.
constexpr std::size_t kMaxAngleLookahead = 256;

// Deeper levels are indented no further, which keeps the text's size linear
// in the number of tokens.
constexpr std::size_t kMaxIndent = 32;

// Words after which an identifier or operator keeps its distance: `for
// ::std::X`, `if !x`, `in &v`. `self`, `Self`, `super` and `crate` are path
// segments and not listed.
constexpr std::array<std::string_view, 33> kKeywords = {
    "as",     "async", "await",  "break",  "const",  "continue", "dyn",
    "else",   "enum",  "extern", "fn",     "for",    "if",       "impl",
    "in",     "let",   "loop",   "match",  "mod",    "move",     "mut",
    "pub",    "ref",   "return", "static", "struct", "trait",    "type",
    "unsafe", "use",   "where",  "while",  "yield"};

// Words that introduce a block or an item body: a brace group in a
// statement that has one of them gets lines of its own.
constexpr std::array<std::string_view, 17> kBlockWords = {
    "fn",   "impl",  "trait", "mod",    "match",      "if",
    "else", "while", "for",   "loop",   "unsafe",     "struct",
    "enum", "union", "where", "extern", "macro_rules"};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& words,
              std::string_view w) {
  for (std::string_view k : words) {
    if (k == w) return true;
  }
  return false;
}

// Operators of more than one character, longest first.
constexpr std::array<std::string_view, 24> kOperators = {
    "<<=", ">>=", "...", "..=", "::", "->", "=>", "==", "!=", "<=", ">=", "&&",
    "||",  "+=",  "-=",  "*=",  "/=", "%=", "^=", "&=", "|=", "<<", ">>", ".."};

enum class Kind : std::uint8_t { Word, Literal, Lifetime, Op, Open, Close };

// What an atom does where it stands, decided while printing.
enum class Role : std::uint8_t {
  Plain,
  Unary,          // `&x`, `*x`, `-x`, `!x`
  AngleOpen,      // `<` of generics or a qualified path
  AngleClose,     // `>` or `>>` closing them
  ImplClose,      // `>` closing the parameters of `impl<...>` or `for<...>`
  MacroBang,      // `write!`
  ClosureOpen,    // `|x`
  ClosureClose,   // `x|`
  EmptyClosure,   // `||`
  PrefixColon,    // `: variant` in a macro matcher, read as `:variant`
  FragmentColon,  // `$x:expr`
  AttrHash,       // `#` of an attribute on its own line
};

struct Atom {
  Kind kind = Kind::Op;
  Delimiter delim = Delimiter::Parenthesis;  // Open and Close
  // Op: written together with the operator after it in the input.
  bool joint_next = false;
  bool keyword = false;  // Word: one of kKeywords
  // Open: a brace group whose contents call for their own lines.
  bool block = false;
  bool empty = false;  // Open: nothing inside
  // A view of the token's text, of a constant, or of Atoms::owned.
  std::string_view text;
  std::size_t partner = 0;  // Open and Close: the other one
};

struct Atoms {
  std::vector<Atom> list;
  // Texts made for atoms (lifetimes, literals written from their value).
  std::deque<std::string> owned;
  std::string_view keep(std::string text) {
    return owned.emplace_back(std::move(text));
  }
};

bool is_op(const Atom& a, std::string_view text) {
  return a.kind == Kind::Op && a.text == text;
}

// Whether the brace group `g` holds statements, arms, attributes or
// blocks, judged from its direct children.
bool holds_statements(const Token& g) {
  TokenSlice inside = contents(g);
  for (auto it = inside.begin(); it != inside.end(); ++it) {
    const Token& t = *it;
    if (t.is_punct(';') || t.is_punct('#')) return true;
    if (t.is_group(Delimiter::Brace) && t.size > 1) return true;
    if (t.is_punct('=') && t.joint()) {
      auto next = it;
      ++next;
      if (next != inside.end() && next->is_punct('>')) return true;
    }
  }
  return false;
}

// Splits the run of joint punctuation [first, last) into operators.
void split_operators(const Token* first, const Token* last,
                     std::vector<Atom>& atoms) {
  char run[3];
  while (first != last) {
    std::size_t n = 0;
    for (const Token* p = first; p != last && n < 3; ++p) run[n++] = p->text[0];
    std::string_view ahead(run, n);
    Atom a;
    a.kind = Kind::Op;
    a.text = first->text;
    for (std::string_view op : kOperators) {
      if (ahead.substr(0, op.size()) == op) {
        a.text = op;
        break;
      }
    }
    first += a.text.size();
    a.joint_next = first != last;
    atoms.push_back(a);
  }
}

// The atoms of a stream: words, literals, lifetimes, operators and group
// delimiters (invisible groups contribute their contents only).
Atoms atomize(TokenSlice tokens) {
  Atoms result;
  std::vector<Atom>& atoms = result.list;
  // End of each open group, with the index of its Open atom (npos for an
  // invisible group).
  struct Open {
    const Token* end;
    std::size_t atom;
  };
  std::vector<Open> open;
  auto close_until = [&](const Token* at) {
    while (!open.empty() && (at == nullptr || open.back().end == at)) {
      std::size_t o = open.back().atom;
      open.pop_back();
      if (o == std::string::npos) continue;
      Atom c;
      c.kind = Kind::Close;
      c.delim = atoms[o].delim;
      c.text = atoms[o].delim == Delimiter::Parenthesis ? ")"
               : atoms[o].delim == Delimiter::Bracket   ? "]"
                                                        : "}";
      c.partner = o;
      atoms[o].partner = atoms.size();
      atoms[o].empty = atoms.size() == o + 1;
      atoms.push_back(c);
    }
  };
  const Token* t = tokens.first();
  while (t != tokens.last()) {
    close_until(t);
    const Token* group_end = open.empty() ? tokens.last() : open.back().end;
    Atom a;
    switch (t->kind) {
      case TokenKind::Group:
        if (t->delimiter == Delimiter::None) {
          open.push_back(Open{t + t->size, std::string::npos});
          ++t;
          continue;
        }
        a.kind = Kind::Open;
        a.delim = t->delimiter;
        a.text = t->delimiter == Delimiter::Parenthesis ? "("
                 : t->delimiter == Delimiter::Bracket   ? "["
                                                        : "{";
        a.block = t->delimiter == Delimiter::Brace && holds_statements(*t);
        open.push_back(Open{t + t->size, atoms.size()});
        atoms.push_back(a);
        ++t;
        continue;
      case TokenKind::Ident:
        a.kind = Kind::Word;
        a.text = t->raw ? result.keep(std::string(printed(*t)))
                        : std::string_view(t->text);
        a.keyword = !t->raw && contains(kKeywords, t->text);
        atoms.push_back(a);
        ++t;
        continue;
      case TokenKind::Literal:
        a.kind = Kind::Literal;
        a.text = t->literal == LiteralKind::Source
                     ? std::string_view(t->text)
                     : result.keep(std::string(literal_source_text(*t)));
        atoms.push_back(a);
        ++t;
        continue;
      case TokenKind::Punct:
        break;
    }
    if (t->is_punct('\'') && t->joint() && t + 1 != group_end &&
        t[1].is_ident()) {
      a.kind = Kind::Lifetime;
      std::string lifetime(1, '\'');
      lifetime += printed(t[1]);
      a.text = result.keep(std::move(lifetime));
      atoms.push_back(a);
      t += 2;
      continue;
    }
    const Token* run = t;
    for (bool more = true; more;) {
      const Token* next = t + 1;
      more = t->joint() && next != group_end &&
             next->kind == TokenKind::Punct && !next->is_punct('\'');
      ++t;
    }
    split_operators(run, t, atoms);
  }
  close_until(nullptr);
  return result;
}

// The printing state of one multi-line group (or the whole stream) or of
// one inline group.
struct Frame {
  bool multiline = false;
  bool root = false;
  bool attribute = false;    // the bracket group of an attribute on its line
  bool empty_block = false;  // `{}` where a block or item body stands
  int angles = 0;            // open angle brackets
  // The value of `angles` outside the parameters of `impl<...>` while they
  // are open, else -1.
  int impl_angles = -1;
  bool where = false;    // in a where clause laid out on its own lines
  bool closure = false;  // inside `|...|`
  bool keyword = false;  // the statement has a word of kBlockWords
  bool start = true;     // at the start of a statement
};

class Printer {
 public:
  explicit Printer(Atoms atoms)
      : owned_(std::move(atoms.owned)), atoms_(std::move(atoms.list)) {
    widths_.resize(atoms_.size() + 1);
    for (std::size_t i = 0; i < atoms_.size(); ++i) {
      widths_[i + 1] = widths_[i] + atoms_[i].text.size() + 1;
    }
    roles_.resize(atoms_.size(), Role::Plain);
    Frame root;
    root.multiline = true;
    root.root = true;
    frames_.push_back(root);
  }

  std::string run() {
    for (i_ = 0; i_ < atoms_.size(); ++i_) print_atom();
    if (!out_.empty()) out_ += '\n';
    return std::move(out_);
  }

 private:
  enum class Break { None, Line, Blank };

  const Atom* prev() const { return i_ > 0 ? &atoms_[i_ - 1] : nullptr; }
  Role prev_role() const { return i_ > 0 ? roles_[i_ - 1] : Role::Plain; }
  const Atom* at(std::size_t k) const {
    return k < atoms_.size() ? &atoms_[k] : nullptr;
  }
  Frame& frame() { return frames_.back(); }

  // Whether an operator here stands before its operand (`&x`, `-1`).
  bool unary_position() const {
    const Atom* p = prev();
    if (p == nullptr || p->kind == Kind::Open) return true;
    if (p->kind == Kind::Op) {
      return prev_role() != Role::AngleClose && prev_role() != Role::ImplClose;
    }
    return p->kind == Kind::Word && p->keyword;
  }

  // Whether the `<` at atom `at` has a matching `>` in its group before
  // anything that cannot stand in generic arguments.
  bool closes_angle(std::size_t at) const {
    int depth = 0;
    std::size_t end = std::min(atoms_.size(), at + kMaxAngleLookahead);
    for (std::size_t k = at; k < end; ++k) {
      const Atom& b = atoms_[k];
      if (b.kind == Kind::Open) {
        if (b.delim == Delimiter::Brace) return false;
        k = b.partner;
      } else if (b.kind == Kind::Close) {
        return false;
      } else if (b.kind == Kind::Op) {
        if (b.text == "<" || b.text == "<<") {
          depth += static_cast<int>(b.text.size());
        } else if (b.text == ">" || b.text == ">>") {
          depth -= static_cast<int>(b.text.size());
          if (depth <= 0) return true;
        } else if (b.text == ";" || b.text == "=>" || b.text == "&&" ||
                   b.text == "||" || b.text == "==" || b.text == "!=") {
          return false;
        }
      }
    }
    return false;
  }

  Role role_of(const Atom& a) {
    const Atom* p = prev();
    Frame& f = frame();
    if (a.kind != Kind::Op) return Role::Plain;
    std::string_view op = a.text;
    // `<<` opens two: `Result<<T as Tr>::Out, E>`.
    if (op == "<" || op == "<<") {
      bool comparison =
          (p != nullptr &&
           (p->kind == Kind::Literal ||
            (p->kind == Kind::Close && p->delim != Delimiter::Brace))) ||
          !closes_angle(i_);
      if (comparison) return Role::Plain;
      if (p != nullptr && p->kind == Kind::Word &&
          (p->text == "impl" || p->text == "for")) {
        f.impl_angles = f.angles;
      }
      f.angles += static_cast<int>(op.size());
      return Role::AngleOpen;
    }
    if ((op == ">" || op == ">>") && f.angles > 0) {
      f.angles -= op == ">" ? 1 : 2;
      if (f.angles < 0) f.angles = 0;
      if (f.angles == f.impl_angles) {
        f.impl_angles = -1;
        return Role::ImplClose;
      }
      return Role::AngleClose;
    }
    if (op == "!" && p != nullptr && p->kind == Kind::Word && !p->keyword) {
      return Role::MacroBang;
    }
    if (op == "|") {
      if (f.closure) {
        f.closure = false;
        return Role::ClosureClose;
      }
      if (unary_position()) {
        f.closure = true;
        return Role::ClosureOpen;
      }
      return Role::Plain;
    }
    if (op == "||" && unary_position()) return Role::EmptyClosure;
    if (op == "&" || op == "&&" || op == "*" || op == "-" || op == "!") {
      return unary_position() ? Role::Unary : Role::Plain;
    }
    if (op == ":") {
      if (p == nullptr || p->kind == Kind::Open ||
          (p->kind == Kind::Op && prev_role() != Role::AngleClose &&
           prev_role() != Role::ImplClose)) {
        return Role::PrefixColon;
      }
      if (p->kind == Kind::Word && i_ >= 2 && is_op(atoms_[i_ - 2], "$")) {
        return Role::FragmentColon;
      }
      return Role::Plain;
    }
    if (op == "#" && f.multiline && f.start) {
      const Atom* n = at(i_ + 1);
      if (n != nullptr && is_op(*n, "!")) n = at(i_ + 2);
      if (n != nullptr && n->kind == Kind::Open &&
          n->delim == Delimiter::Bracket) {
        return Role::AttrHash;
      }
    }
    return Role::Plain;
  }

  bool space_before(const Atom& a, Role ar) const {
    const Atom* p = prev();
    if (p == nullptr) return false;
    Role pr = prev_role();
    bool p_open = p->kind == Kind::Open;
    bool a_close = a.kind == Kind::Close;
    if (p_open && p->delim != Delimiter::Brace) return false;
    if (a_close && a.delim != Delimiter::Brace) return false;
    if (p_open) return !a_close;
    if (a_close) return true;
    if (is_op(a, ",") || is_op(a, ";")) return false;
    if (is_op(*p, ",") || is_op(*p, ";")) return true;
    // `//` and `/*` would start a comment.
    if (p->kind == Kind::Op && a.kind == Kind::Op && p->text.back() == '/' &&
        (a.text[0] == '/' || a.text[0] == '*')) {
      return true;
    }
    if (p->kind == Kind::Op && p->joint_next && a.kind == Kind::Op) {
      return false;
    }
    if (is_op(*p, "#") || is_op(*p, "$") || is_op(*p, "::") || is_op(*p, ".") ||
        is_op(*p, "..") || is_op(*p, "..=")) {
      return false;
    }
    if (pr == Role::Unary || pr == Role::AngleOpen || pr == Role::ClosureOpen ||
        pr == Role::PrefixColon || pr == Role::FragmentColon) {
      return false;
    }
    if (pr == Role::MacroBang) return a.kind != Kind::Open;
    bool p_word = p->kind == Kind::Word;
    bool p_name = p_word && !p->keyword;
    if (p_word && p->text == "pub" && a.kind == Kind::Open &&
        a.delim == Delimiter::Parenthesis) {
      return false;
    }
    // `x.0 .1`: written together, `0.1` would be a float.
    if (is_op(a, ".") && p->kind == Kind::Literal && i_ + 1 < atoms_.size() &&
        atoms_[i_ + 1].kind == Kind::Literal) {
      return true;
    }
    if (is_op(a, ".") || is_op(a, "?")) return false;
    // The repetition of a macro pattern or transcriber: `$(...)*`.
    if ((is_op(a, "*") || is_op(a, "+")) && p->kind == Kind::Close &&
        p->partner > 0 && is_op(atoms_[p->partner - 1], "$")) {
      return false;
    }
    if (is_op(a, "..") || is_op(a, "..=")) {
      return !(p_word || p->kind == Kind::Literal ||
               p->kind == Kind::Lifetime || p->kind == Kind::Close);
    }
    if (is_op(a, "::")) return !(p_name || pr == Role::AngleClose);
    if (is_op(a, ":")) return ar == Role::PrefixColon;
    if (ar == Role::MacroBang || ar == Role::AngleClose ||
        ar == Role::ImplClose || ar == Role::ClosureClose) {
      return false;
    }
    if (ar == Role::AngleOpen) {
      return !(p_name || (p_word && (p->text == "impl" || p->text == "for")));
    }
    if (a.kind == Kind::Open && a.delim != Delimiter::Brace) {
      bool after_call = p_name || p->kind == Kind::Close ||
                        (a.delim == Delimiter::Parenthesis &&
                         (pr == Role::AngleClose || pr == Role::ImplClose));
      return !after_call;
    }
    return true;
  }

  // Whether the brace group opening at atom `a` stands where a block or an
  // item body does: after a word of kBlockWords in its statement, after
  // `=>` or a closure's parameters, or holding statements.
  bool block_position(const Atom& a) const {
    if (a.block || frames_.back().keyword) return true;
    const Atom* p = prev();
    return p != nullptr &&
           (is_op(*p, "=>") || prev_role() == Role::ClosureClose ||
            prev_role() == Role::EmptyClosure);
  }

  // Whether the brace group opening at atom `a` gets lines of its own.
  bool brace_multiline(const Atom& a) const {
    if (a.empty) return false;
    return block_position(a) ||
           widths_[a.partner] - widths_[i_ + 1] > kMaxInlineBrace;
  }

  void newline() {
    out_ += '\n';
    line_start_ = true;
  }

  void write(const Atom& a, Role role) {
    if (line_start_) {
      out_.append(4 * std::min(indent_, kMaxIndent), ' ');
      line_start_ = false;
    } else if (space_before(a, role)) {
      out_ += ' ';
    }
    out_ += a.text;
  }

  // Turns a pending line break into one, unless `a` continues the line.
  void settle_break(const Atom& a) {
    if (pending_ == Break::None) return;
    bool continues =
        from_close_ &&
        (is_op(a, ",") || is_op(a, ";") || is_op(a, ".") || is_op(a, "?") ||
         (a.kind == Kind::Word && a.text == "else") ||
         (a.kind == Kind::Close && a.delim != Delimiter::Brace));
    if (!continues) {
      if (!line_start_) newline();
      if (pending_ == Break::Blank) newline();
      frame().start = true;
    }
    pending_ = Break::None;
    from_close_ = false;
  }

  // A where clause of an item or function goes on lines of its own:
  // `where`, one predicate per line one level deeper, then the body's
  // brace (or the `;`) at the item's level.
  void begin_or_end_where(const Atom& a) {
    Frame& f = frame();
    if (!f.multiline || f.angles != 0) return;
    if (!f.where && a.kind == Kind::Word && a.text == "where") {
      f.where = true;
      pending_ = Break::Line;
      from_close_ = false;
    } else if (f.where && (is_op(a, ";") || (a.kind == Kind::Open &&
                                             a.delim == Delimiter::Brace))) {
      f.where = false;
      --indent_;
      if (a.kind == Kind::Open) {
        pending_ = Break::Line;
        from_close_ = false;
      }
    }
  }

  void end_statement(bool from_close) {
    Frame& f = frame();
    pending_ = f.root ? Break::Blank : Break::Line;
    from_close_ = from_close;
    f.keyword = false;
  }

  void print_atom() {
    const Atom& a = atoms_[i_];
    if (a.kind == Kind::Close && frame().multiline && !frame().root) {
      frames_.pop_back();
      --indent_;
      pending_ = Break::None;
      if (!line_start_) newline();
      write(a, Role::Plain);
      end_statement(true);
      return;
    }
    begin_or_end_where(a);
    settle_break(a);
    Role role = role_of(a);
    roles_[i_] = role;
    write(a, role);
    Frame& f = frame();
    f.start = false;
    switch (a.kind) {
      case Kind::Open: {
        Frame inner;
        inner.multiline = a.delim == Delimiter::Brace && brace_multiline(a);
        inner.empty_block =
            a.delim == Delimiter::Brace && a.empty && block_position(a);
        inner.attribute = a.delim == Delimiter::Bracket && i_ > 0 &&
                          (roles_[i_ - 1] == Role::AttrHash ||
                           (i_ > 1 && roles_[i_ - 2] == Role::AttrHash));
        frames_.push_back(inner);
        if (inner.multiline) {
          ++indent_;
          pending_ = Break::Line;
          from_close_ = false;
        }
        break;
      }
      case Kind::Close: {
        Frame closed = f;
        frames_.pop_back();
        if (closed.attribute) {
          pending_ = Break::Line;
          from_close_ = false;
        } else if (closed.empty_block && frame().multiline) {
          end_statement(true);
        }
        break;
      }
      case Kind::Word:
        if (contains(kBlockWords, a.text)) f.keyword = true;
        if (f.where && a.text == "where") {
          ++indent_;
          pending_ = Break::Line;
          from_close_ = false;
        }
        break;
      case Kind::Op:
        if (a.text == ";" && f.multiline && f.angles == 0) {
          end_statement(false);
        } else if (a.text == "," && f.multiline && f.angles == 0 &&
                   (f.where || (!f.root && !f.keyword))) {
          pending_ = Break::Line;
          from_close_ = false;
        } else if (a.text == "=>") {
          f.keyword = false;
        }
        break;
      case Kind::Literal:
      case Kind::Lifetime:
        break;
    }
  }

  std::deque<std::string> owned_;  // texts that atoms_ views
  std::vector<Atom> atoms_;
  std::vector<Role> roles_;
  // widths_[k]: printed width of atoms before k, one blank after each.
  std::vector<std::size_t> widths_;
  std::vector<Frame> frames_;
  std::size_t i_ = 0;
  std::string out_;
  std::size_t indent_ = 0;
  bool line_start_ = true;
  Break pending_ = Break::None;
  bool from_close_ = false;  // the pending break follows a closing brace
};

}  // namespace

std::string print(TokenSlice tokens) { return Printer(atomize(tokens)).run(); }

}  // namespace quorvel::pretty
