#pragma once

#include <string>
#include <string_view>

#include "core/models/config.h"

namespace tembro {

/// The TOML text of a configuration: the five sections in file order, one
/// line per key, an empty line between sections, a line break after the last
/// key. Strings are TOML basic strings, so any text reads back as written.
std::string config_text(const TembroConfig& config);

/// `text` as a TOML basic string: quotes, backslashes and control characters
/// escaped, everything else (non-ASCII included) as it is.
std::string toml_basic_string(std::string_view text);

}  // namespace tembro
