#pragma once

#include <string>

#include "core/models/value.h"

namespace tembro {

// How the generated code reads a contract schema's own words, in one place
// for the models and the OpenAPI document alike.

/// The model a reference names: `$Name`, `Name` and
/// `#/components/schemas/Name` alike, trimmed.
std::string model_reference_name(const Value& ref);

/// The contract's yes (as for `required`): True, the integer 1, or a text
/// such as "yes" or "on", in any case and with blanks around it.
bool is_contract_yes(const Value& value);

/// Python's truth of a value: false for null, false, zero and empty texts,
/// byte strings and containers.
bool is_truthy(const Value& value);

}  // namespace tembro
