#pragma once

#include <string_view>

#include "core/models/contract.h"
#include "core/models/value.h"

namespace tembro {

/// A copy of the fragment when it is a mapping, otherwise an empty mapping.
Value normalize_request_fragment(const Value& fragment);

/// An operation built leniently from the raw mapping of a baseline contract
/// (any contract type): only the fields a compatibility fingerprint reads are
/// taken, with defaults for what is missing (method GET, path "/", auth public,
/// status 200). Throws InvalidValueError for an unsupported auth mode or a
/// status that is not a whole number.
Operation build_operation_from_contract_data(std::string_view contract_relpath, const Value& data);

}  // namespace tembro
