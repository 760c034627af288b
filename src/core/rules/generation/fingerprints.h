#pragma once

#include <string>

#include "core/models/contract.h"
#include "core/models/value.h"

namespace tembro {

/// SHA-256 (64 lower-case hex digits) of the canonical JSON of everything the
/// generated code depends on, examples included. Written into generated files.
std::string contract_fingerprint(const Operation& operation);

/// The same digest without any examples: what baseline compatibility compares.
/// Changing only an example leaves it unchanged.
std::string compatibility_contract_fingerprint(const Operation& operation);

/// A copy without "example" entries at any depth; mapping keys become text.
Value strip_examples(const Value& value);

/// Compact JSON with keys sorted at every level and non-ASCII as is: the text
/// both fingerprints hash.
std::string canonical_fingerprint_json(const Value& payload);

/// The payloads the two fingerprints hash, for inspection and tests.
Value contract_fingerprint_payload(const Operation& operation);
Value compatibility_fingerprint_payload(const Operation& operation);

}  // namespace tembro
