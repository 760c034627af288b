#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

/// A scalar as Python's str() writes it ("None", "True", "42", "1.5", the text
/// itself); other kinds give their kind name. Used where a contract field of
/// any kind is read as text before it is trimmed and compared.
std::string value_text_form(const Value& value);

/// A float as Python's repr and str write it: shortest round-trip digits,
/// positional for decimal exponents -4 to 15 ("1.0", "0.0001", "1e+16",
/// "1e-05"), and "inf", "-inf", "nan".
std::string float_text_form(double value);

}  // namespace tembro
