#include "generators.h"

#include "config.h"
#include "encode.h"
#include "enums.h"
#include "partialclone.h"
#include "serialization.h"

namespace quorvel::tools {

namespace {

// One row per macro; a new macro is one more row here.
constexpr Generator kGenerators[] = {
    {"EnumDisplay", MacroKind::Derive, enums::enum_display},
    {"EnumFromStr", MacroKind::Derive, enums::enum_from_str},
    {"EnumAll", MacroKind::Derive, enums::enum_all},
    {"CustomValueEnum", MacroKind::Derive, enums::custom_value_enum},
    {"ConfigDisplay", MacroKind::Derive, config::config_display},
    {"FakeEncode", MacroKind::Derive, encode::fake_encode},
    {"FakeDecode", MacroKind::Derive, encode::fake_decode},
    {"PartialClone", MacroKind::Derive, partialclone::partial_clone},
    {"MatchEachVariantMacro", MacroKind::Derive,
     enums::match_each_variant_macro},
    {"deserialize_default_on_error", MacroKind::Attribute,
     serialization::deserialize_default_on_error},
};

}  // namespace

std::span<const Generator> generators() { return kGenerators; }

const Generator* find_generator(std::string_view name) {
  for (const Generator& g : kGenerators) {
    if (g.name == name) return &g;
  }
  return nullptr;
}

}  // namespace quorvel::tools
