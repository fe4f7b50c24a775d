#include "config.h"

#include "attrs.h"
#include "failure.h"
#include "generics.h"
#include "names.h"
#include "optimize.h"
#include "parser.h"
#include "str.h"

QUORVEL_OPTIMIZE_LIGHTLY_BEGIN
namespace quorvel::config {

namespace {

struct OptionWord {
  Str word;
  CfgDisplayAttr option;
};

constexpr OptionWord kOptionWords[] = {
    {"debug_fmt", CfgDisplayAttr::DebugFmt},
    {"indent_nested", CfgDisplayAttr::IndentNested},
    {"skip", CfgDisplayAttr::Skip},
    {"path", CfgDisplayAttr::Path},
};

// The option `option` names, or nullptr for none.
const CfgDisplayAttr* classify(TokenSlice option) {
  for (const OptionWord& w : kOptionWords) {
    if (attrs::is_word(option, w.word)) return &w.option;
  }
  return nullptr;
}

bool has(const List<CfgDisplayAttr>& options, CfgDisplayAttr option) {
  for (CfgDisplayAttr o : options) {
    if (o == option) return true;
  }
  return false;
}

bool is_path_sep(const Token* t, const Token* end) {
  return t != end && t->is_punct(':') && t->joint() && t + 1 != end &&
         (t + 1)->is_punct(':');
}

// Whether `ty` is a path type whose first segment is `Option`. A leading
// `::` is not a segment, and in `<Q as P>::rest` or `<Q>::rest` the path is
// `P::rest` or `rest`. Macros in type position (`Option!()`) and trait
// objects (`Option + Send`) are not path types; neither are references,
// parenthesized types and the invisible groups of `macro_rules!` fragments.
bool is_option(TokenSlice ty) {
  if (ty.empty()) return false;
  const Token* end = ty.last();
  bool qualified = ty.first()->is_punct('<');
  const Token* segment = qualified ? nullptr : ty.first();
  int depth = 0;
  const Token* prev = nullptr;
  for (const Token* t = ty.first(); t != end; prev = t, t += t->size) {
    bool arrow = prev != nullptr && prev->is_punct('-') && prev->joint();
    if (t->is_punct('<')) {
      ++depth;
    } else if (t->is_punct('>') && !arrow) {
      if (--depth == 0 && segment == nullptr) segment = t + 1;
    } else if (depth == 0 && (t->is_punct('+') || t->is_punct('!'))) {
      return false;
    } else if (qualified && depth == 1 && segment == nullptr &&
               t->is_ident("as")) {
      segment = t + 1;
    }
  }
  if (segment == nullptr) return false;
  if (is_path_sep(segment, end)) segment += 2;
  return segment != end && segment->is_ident("Option");
}

// `self.#field`, or in a packed struct `{ self.#field }`: the value read
// into a block, as a packed field's place cannot be borrowed, which
// `as_ref`, `display` and the formatting macros would do.
void write_field(Builder& b, const Token& name, bool packed) {
  if (packed) b.code("{");
  b.code("self.").copy(name);
  if (packed) b.code("}");
}

// One field's statement: `::std::writeln!(f, "{}", text)?;`, or for the last
// field `::std::write!(f, "{}", text)`, whose result is the result of `fmt`.
void write_statement(Builder& b, const Field& field, bool last, Str f,
                     bool packed) {
  const Token& name = *field.name;
  List<CfgDisplayAttr> options = parse_cfg_display_attrs(field);
  bool debug = has(options, CfgDisplayAttr::DebugFmt);
  bool path = has(options, CfgDisplayAttr::Path);
  Text shown = printed(name);
  // `  name: {}` or `  name: {:?}`, the line's format.
  Text format = format_message("  {}: {}", {shown, debug ? "{:?}" : "{}"});

  b.code(last ? Fragment("::std::write!(") : Fragment("::std::writeln!("));
  b.ident(f).code(",");
  b.string_literal("{}").code(",");
  if (is_option(field.ty)) {
    write_field(b, name, packed);
    b.code(".as_ref().map(|").ident(f);
    b.code("| format!(");
    b.string_literal(format).code(",").ident(f);
    if (path) b.code(".display()");
    b.code(")).unwrap_or_else(||");
    b.string_literal(format_message("  {}: <None>", {shown}));
    b.code(".into())");
  } else {
    b.code("format!(").string_literal(format);
    b.code(",");
    write_field(b, name, packed);
    if (path) b.code(".display()");
    b.code(")");
  }
  if (has(options, CfgDisplayAttr::IndentNested)) {
    b.code(".replace(").string_literal("\n  ").code(",");
    b.string_literal("\n    ").code(")");
  }
  b.code(last ? Fragment(")") : Fragment(")?;"));
}

}  // namespace

List<CfgDisplayAttr> parse_cfg_display_attrs(const Field& field) {
  List<CfgDisplayAttr> options;
  const Attribute* attr = attrs::find(field.attrs, "cfg_display");
  if (attr == nullptr) return options;
  attrs::OptionReader reader(*attr,
                             "Failed to parse cfg_display field attribute");
  TokenSlice option;
  while (reader.next(option)) {
    const CfgDisplayAttr* parsed = classify(option);
    if (parsed == nullptr) reader.fail("Invalid cfg_display meta");
    options.push_back(*parsed);
  }
  return options;
}

TokenStream config_display(TokenSlice input) {
  Item item = parse_item_or_stop(input, "Unable to parse input");
  if (item.kind != ItemKind::Struct) {
    stop("ConfigDisplay derive macro only applies to structs");
  }
  // Indices of the fields written; write_statement reads their options
  // again, which cannot fail the second time.
  const List<Field>& fields = item.fields.list;
  List<std::size_t> selected;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!has(parse_cfg_display_attrs(fields[i]), CfgDisplayAttr::Skip)) {
      selected.push_back(i);
    }
  }
  if (selected.empty()) {
    stop("ConfigDisplay derive macro only applies to structs with fields");
  }
  for (std::size_t i : selected) {
    if (fields[i].name == nullptr) {
      stop(
          "ConfigDisplay derive macro only supports structs with named fields");
    }
  }

  generics::GenericsCopy bounded(item.generics);
  bounded.append_bound("::std::fmt::Display");
  bounded.append_bound("::std::fmt::Debug");

  TokenStream out;
  // At most about 41 tokens per field (an optional one), and the generics
  // written twice with their bounds.
  out.reserve(64 + 41 * selected.size() + 2 * input.token_count());
  Builder b(out);
  // A const parameter `f`, or a constant `f` a field type uses, would be
  // matched by the patterns instead of bound.
  constexpr Str kInserted[] = {"f"};
  names::Names names(item, kInserted);
  bounded.rename(item.name->text, names.own_param(out));
  Str f = names.binding("f", out);
  generics::write_impl_header(b, bounded, item,
                              [&] { b.code("::std::fmt::Display"); });
  b.code("{ fn fmt(&self,").ident(f);
  b.code(": &mut ::std::fmt::Formatter<'_>) -> ::std::fmt::Result {");
  b.code("::std::writeln!(").ident(f).code(")?;");
  bool packed = attrs::is_packed(item.attrs);
  for (std::size_t i = 0; i < selected.size(); ++i) {
    write_statement(b, fields[selected[i]], i + 1 == selected.size(), f,
                    packed);
  }
  b.code("} }");
  return out;
}

}  // namespace quorvel::config

QUORVEL_OPTIMIZE_LIGHTLY_END
