#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// The written form of a release-state object: one line, ", " and ": "
/// separators, keys in stored order, non-ASCII escaped, no final line break.
std::string release_state_text(const Value& object);

}  // namespace tembro
