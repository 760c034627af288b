#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "application/dto/generation_plan.h"
#include "core/models/contract.h"
#include "core/models/diagnostic.h"

namespace tembro {

/// One diagnostic with `code` per bad pattern, include patterns first, each
/// list in its order: an empty pattern is "pattern must be non-empty", one with
/// a character set left open is "malformed glob pattern". Locations are
/// "include-endpoint[i]" and "exclude-endpoint[i]".
std::vector<GenerationDiagnostic> validate_endpoint_filters(const EndpointFilters& filters, std::string_view code);

/// True when a `[` opens a character set that no `]` closes; a backslash makes
/// the next character ordinary. So a-[b is malformed, a-\[b and [a]b are not.
bool has_malformed_glob(std::string_view pattern);

/// Shell-style wildcard match of the whole text, case-sensitive: `*` any run
/// (including `/`), `?` one character, `[...]` a set with ranges, `!` negation
/// and a leading `]` as a member; an unclosed `[` and a backslash match themselves.
bool wildcard_matches(std::string_view pattern, std::string_view text);

/// True when the pattern matches the operation id or the contract path
/// relative to the contracts directory (forward slashes).
bool operation_matches_pattern(const Operation& operation, std::string_view pattern);

/// The operations matching some include pattern (all when there is none)
/// and no exclude pattern, in their input order.
std::vector<Operation> apply_endpoint_filters(const std::vector<Operation>& operations, const EndpointFilters& filters);

}  // namespace tembro
