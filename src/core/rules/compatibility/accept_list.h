#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/value.h"
#include "core/rules/compatibility/compatibility_change.h"

namespace tembro {

/// The accept list lives here, relative to the project directory.
inline constexpr std::string_view COMPATIBILITY_ACCEPT_RELATIVE_PATH = ".tembro/compatibility-accept.yaml";
/// Accept lists larger than this are refused.
inline constexpr std::size_t MAX_ACCEPT_LIST_BYTES = 1'000'000;

/// One known break a team accepts on purpose.
struct AcceptEntry {
  std::string code;      // as printed, "compatibility.…"
  std::string location;  // exact, or a glob: "*" within one "/" segment, "**" across them
  std::string reason;
  std::optional<std::int64_t> expires;  // accepts while the release number is at most this
};

/// Whether a location matches an entry's pattern: "*" stands for any run of
/// characters without "/", "**" for any run at all; everything else is literal.
bool accept_location_matches(std::string_view pattern, std::string_view location);

/// The entries of a parsed accept list document: a mapping with `accept`, a
/// list of mappings with `code`, `location` and `reason` (texts, not blank) and
/// optionally `expires` (an integer). An empty document is an empty list.
/// InvalidValueError naming `file_label` and the entry for anything else.
std::vector<AcceptEntry> parse_accept_list(const Value& document, std::string_view file_label);

/// The report with the list applied: a change matched by a live entry becomes
/// non-breaking and its detail ends with "; accepted: {reason}"; an expired
/// entry accepts nothing and adds "accept-entry-expired", an entry that
/// matched nothing "accept-entry-unused" (location "compatibility-accept", the
/// entry's code and location in the detail). Re-ordered and re-counted. Without
/// a release number no entry has expired.
CompatibilityReport apply_accept_list(CompatibilityReport report, const std::vector<AcceptEntry>& entries,
                                      std::optional<std::int64_t> release_number);

}  // namespace tembro
