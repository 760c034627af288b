#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// A value as Python's str() writes it: text as it is, None, True, 42, 1.5,
/// 1e+16, 2024-01-01, 2024-01-01 10:00:00+00:00, b'..', ['a', 1], {'k': 1}.
/// Used wherever a key or field of any kind is shown or compared as text.
std::string python_str(const Value& value);

}  // namespace tembro
