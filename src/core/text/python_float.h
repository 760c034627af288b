#pragma once

#include <string>

namespace tembro {

/// A float as Python's repr (and str) writes it: shortest round-trip digits,
/// positional for decimal exponents -4 to 15, otherwise scientific with a
/// signed two-digit exponent: 1.0, 0.0001, 1e+16, 9e-05, inf, -inf, nan.
std::string python_float_repr(double value);

}  // namespace tembro
