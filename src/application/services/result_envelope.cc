/*
 * Turns a command's diagnostics into the JSON text it prints. The entries are sorted first, the
 * summary is counted from the sorted copy, and both go into one map whose optional keys are
 * appended only when given. Serialising is a separate last step, so the caller holds the envelope
 * as a value tree until then. No state is shared; the caller's diagnostics are left untouched.
 */
#include "application/services/result_envelope.h"

#include <algorithm>
#include <array>
#include <utility>

#include "application/dto/diagnostic_forms.h"
#include "core/text/json_writer.h"

namespace tembro {

namespace {

// A missing, non-text or unknown severity ranks 2, so a malformed entry sorts last instead of
// failing. The comparison is case-sensitive: "Error" also ranks 2.
int severity_rank(const Value& entry) {
  const Value* severity = entry.find("severity");
  if (severity == nullptr || !severity->is_text()) return 2;
  if (severity->as_text() == "error") return 0;
  if (severity->as_text() == "warning") return 1;
  return 2;
}

// An absent field and a null one both give empty text and so sort before any filled field. Other
// non-text values are compared by their JSON text, so the integer 10 comes before 9.
std::string field_text(const Value& entry, std::string_view key) {
  const Value* value = entry.find(key);
  if (value == nullptr || value->is_null()) return {};
  if (value->is_text()) return value->as_text();
  return to_json(*value, JsonStyle::compact_sorted);
}

struct SortKey {
  int rank;
  std::array<std::string, 5> texts;  // code, location, message, detail, context
  // The defaulted comparison goes through the members in declaration order, rank first and then
  // the texts from left to right. Reordering them changes the printed order.
  auto operator<=>(const SortKey&) const = default;
};

SortKey sort_key(const Value& entry) {
  SortKey key{severity_rank(entry), {}};
  key.texts[0] = field_text(entry, "code");
  key.texts[1] = field_text(entry, "location");
  key.texts[2] = field_text(entry, "message");
  key.texts[3] = field_text(entry, "detail");
  // A context that is not a map leaves its text empty, just as a missing one does.
  if (const Value* context = entry.find("context"); context != nullptr && context->is_map()) {
    key.texts[4] = to_json(canonical_context(*context), JsonStyle::compact_sorted);
  }
  return key;
}

Value text(std::string_view value) { return Value::text(std::string(value)); }

bool has_severity(const Value& entry, std::string_view severity) {
  const Value* value = entry.find("severity");
  return value != nullptr && value->is_text() && value->as_text() == severity;
}

}  // namespace

std::vector<Value> sort_unified_diagnostics(const std::vector<Value>& diagnostics) {
  std::vector<std::pair<SortKey, std::size_t>> keys;
  keys.reserve(diagnostics.size());
  // Each key is built once, because it may serialise JSON; the index beside it leads back to the
  // entry.
  for (std::size_t i = 0; i < diagnostics.size(); ++i) keys.emplace_back(sort_key(diagnostics[i]), i);
  // Only the key is compared, never the index; the stable sort alone keeps equal entries in input
  // order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Value> sorted;
  sorted.reserve(diagnostics.size());
  for (const auto& key : keys) sorted.push_back(diagnostics[key.second]);
  return sorted;
}

// Other severities count only in the total: one error, two warnings and one note give "failed", 1,
// 2 and 4. Warnings alone leave the status "ok".
Value build_result_summary(const std::vector<Value>& diagnostics, std::optional<std::int64_t> applied_changes) {
  std::int64_t errors = 0;
  std::int64_t warnings = 0;
  for (const Value& entry : diagnostics) {
    if (has_severity(entry, "error")) ++errors;
    if (has_severity(entry, "warning")) ++warnings;
  }
  ValueEntries entries{
      {text("status"), text(errors > 0 ? "failed" : "ok")},
      {text("errors"), Value::integer(errors)},
      {text("warnings"), Value::integer(warnings)},
      {text("diagnostics_total"), Value::integer(static_cast<std::int64_t>(diagnostics.size()))},
  };
  if (applied_changes) entries.emplace_back(text("applied_changes"), Value::integer(*applied_changes));
  return Value::map(std::move(entries));
}

Value build_result_envelope(std::string_view command, std::string_view mode, const std::vector<Value>& diagnostics,
                            const EnvelopeExtras& extras) {
  std::vector<Value> sorted = sort_unified_diagnostics(diagnostics);
  // A braced list is evaluated from left to right, so the summary reads the sorted entries before
  // the last element moves them away. Keep the summary ahead of the diagnostics.
  ValueEntries entries{
      {text("command"), text(command)},
      {text("mode"), text(mode)},
      {text("summary"), build_result_summary(sorted, extras.applied_changes)},
      {text("diagnostics"), Value::list(std::move(sorted))},
  };
  if (extras.drift_status) entries.emplace_back(text("drift_status"), text(*extras.drift_status));
  if (extras.compatibility) entries.emplace_back(text("compatibility"), *extras.compatibility);
  return Value::map(std::move(entries));
}

std::string write_result_envelope(const Value& envelope) { return to_json(envelope, JsonStyle::output) + "\n"; }

}  // namespace tembro
