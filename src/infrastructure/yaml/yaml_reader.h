#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

/// The outcome of reading one YAML document: a value or an error text.
struct YamlParseResult {
  std::optional<Value> value;
  std::optional<std::string> error;
};

/// Collections nested deeper than this (aliases followed) are refused.
inline constexpr std::size_t kMaxYamlDepth = 1000;
/// Documents that would hold more nodes than this once every alias is
/// expanded are refused, so any walk over the value is bounded.
inline constexpr std::uint64_t kMaxYamlExpandedNodes = 10'000'000;
// Also refused: a document whose content inside deeply nested flow collections
// would make the scanner's work grow faster than its size (see yaml_reader.cc).

/// Reads one YAML 1.1 document with the safe type set, as a safe loader does:
/// plain scalars resolve to null, bool, int, float, timestamp or text; the
/// tags of the type repository (binary, omap, pairs, set, merge keys...) are
/// honoured and any other tag is an error; a repeated key keeps its first
/// position and takes its last value. The value is null for an empty stream
/// or one holding only comments. Several documents, syntax errors, unhashable
/// keys, recursive aliases and documents past the limits above give an error
/// text, with a line and column where one is known. Never throws for any input.
YamlParseResult parse_yaml_document(std::string_view text);

}  // namespace tembro
