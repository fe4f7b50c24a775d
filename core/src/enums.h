// The enum derives: text conversion, the variant list, the command-line value
// list and the per-variant dispatch macro.
#pragma once

#include <span>

#include "syntax.h"
#include "tokens.h"

namespace quorvel::enums {

// `EnumDisplay`: an inherent `to_str` and `::std::fmt::Display`.
TokenStream enum_display(TokenSlice input);

}  // namespace quorvel::enums
