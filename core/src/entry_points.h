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
    {"EnumDisplay", quorvel_enum_display},
    {"EnumFromStr", quorvel_enum_from_str},
    {"EnumAll", quorvel_enum_all},
    {"CustomValueEnum", quorvel_custom_value_enum},
    {"ConfigDisplay", quorvel_config_display},
    {"FakeEncode", quorvel_fake_encode},
    {"FakeDecode", quorvel_fake_decode},
    {"PartialClone", quorvel_partial_clone},
    {"MatchEachVariantMacro", quorvel_match_each_variant_macro},
    {"deserialize_default_on_error", quorvel_deserialize_default_on_error},
};

}  // namespace quorvel
