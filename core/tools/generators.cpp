/*
 * Expands macros.def at compile time into one constant table, handed out whole or searched front
 * to back by name.
 */
#include "generators.h"

#include "config.h"
#include "encode.h"
#include "enums.h"
#include "partialclone.h"
#include "serialization.h"

namespace quorvel::tools {

namespace {

// Entries keep the order of macros.def; `helper` is dropped.
constexpr Generator kGenerators[] = {
#define QUORVEL_MACRO(kind, name, entry, module, helper) \
  {#name, MacroKind::kind, module::entry},
#include "quorvel/macros.def"
#undef QUORVEL_MACRO
};

}  // namespace

std::span<const Generator> generators() { return kGenerators; }

// Case matters, the first of duplicate names wins, and the result points into static storage.
const Generator* find_generator(std::string_view name) {
  for (const Generator& g : kGenerators) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

}  // namespace quorvel::tools
