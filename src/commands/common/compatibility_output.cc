/*
 * Turns a compatibility summary into console lines and into the JSON payload. Both start from
 * `ordered_compatibility_diagnostics`, which sorts a copy and leaves the summary as it was. The
 * counts come from the summary's own `counts`, not from counting its diagnostics.
 */
#include "commands/common/compatibility_output.h"

#include <algorithm>
#include <tuple>

#include "application/dto/diagnostic_forms.h"
#include "application/services/result_envelope.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// Lower ranks sort first. Case and surrounding blanks are ignored, and an unknown category shares
// rank 2 with the non-breaking ones.
int category_rank(const std::string& category) {
  const std::string normal = to_lower(trim(category));
  if (normal == COMPATIBILITY_BREAKING) return 0;
  if (normal == COMPATIBILITY_POTENTIALLY_BREAKING) return 1;
  return 2;
}

// A category the summary does not list counts as 0, so callers can print all three categories
// without checking.
std::int64_t count_of(const CompatibilitySummary& summary, std::string_view category) {
  for (const auto& [name, count] : summary.counts) {
    if (name == category) return count;
  }
  return 0;
}

/// "breaking" -> "BREAKING", "potentially-breaking" -> "POTENTIALLY_BREAKING".
std::string line_category(const std::string& category) {
  std::string upper = to_upper(category);
  std::replace(upper.begin(), upper.end(), '-', '_');
  return upper;
}

Value text(std::string_view value) { return Value::text(std::string(value)); }

}  // namespace

std::vector<CompatibilityDiagnostic> ordered_compatibility_diagnostics(const CompatibilitySummary& summary) {
  std::vector<CompatibilityDiagnostic> ordered = summary.diagnostics;
  // The rank decides before the code, so a breaking change precedes a potentially breaking one
  // whatever their codes. Diagnostics equal in all four keys keep their order from the summary.
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return std::forward_as_tuple(category_rank(a.category), a.code, a.location, a.detail) <
           std::forward_as_tuple(category_rank(b.category), b.code, b.location, b.detail);
  });
  return ordered;
}

std::string compatibility_lines(std::string_view policy, const CompatibilitySummary& summary) {
  std::string out = "Compatibility policy: " + std::string(policy) + "\n";
  out += "Compatibility overall: " + summary.overall +
         " (breaking=" + std::to_string(count_of(summary, COMPATIBILITY_BREAKING)) +
         ", potentially-breaking=" + std::to_string(count_of(summary, COMPATIBILITY_POTENTIALLY_BREAKING)) +
         ", non-breaking=" + std::to_string(count_of(summary, COMPATIBILITY_NON_BREAKING)) + ")\n";
  for (const auto& diagnostic : ordered_compatibility_diagnostics(summary)) {
    // A breaking diagnostic gives "COMPATIBILITY_BREAKING <code> at <location>", followed by the
    // detail in parentheses unless it is empty.
    out += "COMPATIBILITY_" + line_category(diagnostic.category) + " " + diagnostic.code + " at " + diagnostic.location;
    if (!diagnostic.detail.empty()) out += " (" + diagnostic.detail + ")";
    out += "\n";
  }
  return out;
}

std::vector<Value> unified_compatibility_diagnostics(const CompatibilitySummary& summary, std::string_view source) {
  std::vector<Value> unified;
  for (const auto& diagnostic : ordered_compatibility_diagnostics(summary)) {
    unified.push_back(unified_diagnostic(diagnostic, source));
  }
  // Sorted again in the unified form, so the final order is the one `sort_unified_diagnostics`
  // sets.
  return sort_unified_diagnostics(unified);
}

Value compatibility_payload(std::string_view policy, const CompatibilitySummary& summary, std::string_view source) {
  ValueEntries counts;
  // The order of this list is the order of the entries in `counts`; a category without changes
  // still gets its entry, with 0.
  for (const char* category :
       {COMPATIBILITY_NON_BREAKING, COMPATIBILITY_POTENTIALLY_BREAKING, COMPATIBILITY_BREAKING}) {
    counts.emplace_back(text(category), Value::integer(count_of(summary, category)));
  }
  return Value::map({
      {text("policy"), text(policy)},
      {text("overall"), text(summary.overall)},
      {text("counts"), Value::map(std::move(counts))},
      {text("diagnostics"), Value::list(unified_compatibility_diagnostics(summary, source))},
  });
}

}  // namespace tembro
