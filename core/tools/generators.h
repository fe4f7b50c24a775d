// The macros the tools can run, as the host registers them, with the core
// function that generates each one's output.
#pragma once

#include <span>
#include <string_view>

#include "tokens.h"

namespace quorvel::tools {

enum class MacroKind { Derive, Attribute };

struct Generator {
  // The name written in `#[derive(Name)]`, or the attribute's name.
  std::string_view name;
  MacroKind kind;
  // Stops with quorvel::Failure on input it cannot handle.
  TokenStream (*run)(TokenSlice input);
};

// Every macro, in the order of the host's registration table.
std::span<const Generator> generators();

// The macro named `name`, or null.
const Generator* find_generator(std::string_view name);

}  // namespace quorvel::tools
