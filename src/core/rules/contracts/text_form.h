#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// A scalar as Python's str() writes it ("None", "True", "42", "1.5", the text
/// itself); other kinds give their kind name. Used where a contract field of
/// any kind is read as text before it is trimmed and compared.
std::string value_text_form(const Value& value);

}  // namespace tembro
