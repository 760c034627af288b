#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/compatibility.h"
#include "core/models/value.h"

namespace tembro {

/// The summary's diagnostics ordered for output: by severity rank (breaking,
/// potentially breaking, the rest), then code, location and detail.
std::vector<CompatibilityDiagnostic> ordered_compatibility_diagnostics(const CompatibilitySummary& summary);

/// The console lines of a compatibility result, each ending in a line break.
std::string compatibility_lines(std::string_view policy, const CompatibilitySummary& summary);

/// The summary's diagnostics in unified JSON form, in output order.
std::vector<Value> unified_compatibility_diagnostics(const CompatibilitySummary& summary, std::string_view source);

/// The `compatibility` member of the diff and gen envelopes.
Value compatibility_payload(std::string_view policy, const CompatibilitySummary& summary, std::string_view source);

}  // namespace tembro
