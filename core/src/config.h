// Configuration display: the `ConfigDisplay` derive and the reader of its
// `cfg_display` field options.
#pragma once

#include "list.h"
#include "syntax.h"
#include "tokens.h"

namespace quorvel::config {

// One option of a field's `#[cfg_display(...)]`.
enum class CfgDisplayAttr {
  // `debug_fmt`: the value is written with `{:?}` instead of `{}`.
  DebugFmt,
  // `indent_nested`: the lines of a nested display sit one level deeper.
  IndentNested,
  // `skip`: the field is left out.
  Skip,
  // `path`: the value is written through its `display()` method.
  Path,
};

// The options of the field's first `cfg_display` attribute, in the order
// written, duplicates kept; empty without the attribute. Stops the generator
// on a malformed attribute.
List<CfgDisplayAttr> parse_cfg_display_attrs(const Field& field);

// `ConfigDisplay`: `::std::fmt::Display` as indented `name: value` lines.
TokenStream config_display(TokenSlice input);

}  // namespace quorvel::config
