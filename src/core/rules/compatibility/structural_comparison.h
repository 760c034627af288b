#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/models/baseline_snapshot.h"
#include "core/rules/compatibility/compatibility_change.h"

namespace tembro {

/// The field-level changes of every operation present on both sides, by
/// ascending operation id. Each side's references resolve against that side's
/// own shared and local models; request and response are compared with their
/// own rules, and an error body with the response rules one level lower.
/// Locations are "operation:{id}" followed by the path of the difference
/// ("/request/body/lines[]/quantity", "/response/total", "/errors/{code}/status",
/// "/status", "/media_type", "/path", "/method", "/auth"); details read
/// "{what}: {was} -> {is}". Descriptions, summaries, examples and key or error
/// order are never reported.
std::vector<CompatibilityChange> compare_contract_fields(const CompatibilityContracts& current,
                                                         const CompatibilityContracts& baseline);

/// Why a set of contracts cannot be compared: the first reference that does not
/// resolve to a model, or the first reference cycle, as "{message} at {location}".
/// Absent when every reference resolves and there is no cycle.
std::optional<std::string> contract_reference_problem(const CompatibilityContracts& contracts);

}  // namespace tembro
