#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/models/value.h"

namespace tembro {

/// The tags of the YAML 1.1 type repository, plus the two that only have a
/// meaning as mapping keys (`merge`, `value`) and everything else (`unknown`).
enum class YamlTag : std::uint8_t {
  null,
  boolean,
  integer,
  floating,
  timestamp,
  binary,
  str,
  seq,
  map,
  omap,
  pairs,
  set,
  merge,
  value,
  indicator,  // "!", "&" or "*" resolved implicitly; nothing constructs it
  unknown,
};

/// The tag of a full tag text ("tag:yaml.org,2002:int", "!local", ...).
YamlTag tag_from_text(std::string_view tag);
/// The full text of a repository tag, for messages.
std::string_view tag_text(YamlTag tag);

/// The tag an untagged plain scalar resolves to: null, bool, int, float,
/// timestamp, merge, value, indicator or str. As the YAML 1.1 resolver's
/// patterns, a single trailing line break is ignored when matching.
YamlTag resolve_plain_scalar(std::string_view text);

/// Builds the value of a scalar node with a scalar tag (null, bool, int, float,
/// timestamp, binary, str). Returns false and sets `error` when the text is not
/// a valid value of that tag (an explicit `!!int abc`, a date 2024-02-30, ...).
bool construct_scalar(YamlTag tag, std::string_view text, Value& out, std::string& error);

/// Integers whose decimal form is longer than this are refused: converting
/// them costs quadratic time and no contract holds one.
inline constexpr std::size_t kMaxIntegerDigits = 4300;

}  // namespace tembro
