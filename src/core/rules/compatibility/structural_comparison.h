#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/models/baseline_snapshot.h"
#include "core/rules/compatibility/compatibility_change.h"

namespace tembro {

/// An operation whose id changed while its method and path stayed.
struct OperationRename {
  std::string from;  // the baseline id
  std::string to;    // the current id
};

/// The operations that kept their route under a new id: an id found only in
/// the baseline paired with an id found only in the current contracts that has the same
/// method (in any case) and the same path, text for text. Several ids on one
/// route pair one to one in ascending order, the ids left over stay removed or
/// added. Ordered by the current id.
std::vector<OperationRename> find_operation_renames(const CompatibilityContracts& current,
                                                    const CompatibilityContracts& baseline);

/// The field-level changes of every operation present on both sides and of
/// every pair in `renames`, by ascending (current) operation id; a renamed pair
/// first reports "operation-renamed" at "operation:{to}" ("operation_id: {from}
/// -> {to}"). Each side's references resolve against that side's own shared
/// and local models; request and response are compared with their
/// own rules, and an error body with the response rules one level lower.
/// Locations are "operation:{id}" followed by the path of the difference
/// ("/request/body/lines[]/quantity", "/response/total", "/errors/{code}/status",
/// "/status", "/media_type", "/path", "/method", "/auth"); details read
/// "{what}: {was} -> {is}". Descriptions, summaries, examples and key or error
/// order are never reported.
std::vector<CompatibilityChange> compare_contract_fields(const CompatibilityContracts& current,
                                                         const CompatibilityContracts& baseline,
                                                         const std::vector<OperationRename>& renames = {});

/// Why a set of contracts cannot be compared: the first reference that does not
/// resolve to a model, or the first reference cycle, as "{message} at {location}".
/// Absent when every reference resolves and there is no cycle.
std::optional<std::string> contract_reference_problem(const CompatibilityContracts& contracts);

}  // namespace tembro
