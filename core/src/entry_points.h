// The core's C entry points, each with the name of the macro it serves, in
// the order of the host's registration table: for the core's own tests,
// fuzz targets and tools, which call every generator the way the host does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "quorvel/abi.h"

namespace quorvel {

using AbiFn = int32_t (*)(const uint8_t*, size_t, uint8_t**, size_t*);

struct EntryPoint {
  const char* name;
  AbiFn fn;
};

inline constexpr EntryPoint kEntryPoints[] = {
#define QUORVEL_MACRO(kind, name, entry, module, helper) \
  {#name, quorvel_##entry},
#include "quorvel/macros.def"
#undef QUORVEL_MACRO
};

}  // namespace quorvel
