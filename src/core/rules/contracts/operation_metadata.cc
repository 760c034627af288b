/*
 * Checks an operation's intent and access pattern in three separate passes: blank text, words
 * outside the vocabulary, and pairs that do not go together. Each pass normalises the raw values
 * itself and returns its findings as messages, so no pass depends on another having run. Blank
 * text is reported by both of the first two passes, so joining their results gives that message
 * twice.
 */
#include "core/rules/contracts/operation_metadata.h"

#include <algorithm>

#include "core/text/unicode.h"

namespace tembro {
namespace {

// Works on a copy, so the table keeps its own order; ACCESS_PATTERN_VALUES comes out as "both,
// cached, imperative, none".
std::string sorted_joined(std::span<const std::string_view> values) {
  std::vector<std::string_view> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  std::string out;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (i) out += ", ";
    out += sorted[i];
  }
  return out;
}

bool contains(std::span<const std::string_view> values, std::string_view value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

std::string empty_message(std::string_view field) {
  return "Field '" + std::string(field) + "' must be non-empty when provided.";
}

// The allowed-value finding of one field, if any.
void check_allowed(std::string_view field, const Value* value, std::span<const std::string_view> allowed,
                   FieldMessages& out) {
  auto normalized = normalize_operation_metadata_value(value);
  if (!normalized) return;
  if (normalized->empty()) {
    // Blank text is tested first so that it gets this message alone and not the "must be one of"
    // message as well.
    out.emplace_back(field, empty_message(field));
  } else if (!contains(allowed, *normalized)) {
    out.emplace_back(field, "Field '" + std::string(field) + "' must be one of: " + sorted_joined(allowed) + ".");
  }
}

}  // namespace

std::span<const std::string_view> allowed_access_patterns(std::string_view intent) {
  for (const auto& entry : OPERATION_ACCESS_PATTERN_COMPATIBILITY) {
    // The comparison is exact, so the caller must pass a normalised intent. The returned span
    // points into constant tables and stays valid after the call.
    if (entry.intent == intent) return entry.access_patterns;
  }
  return {};
}

std::optional<std::string> normalize_operation_metadata_value(const Value* value) {
  // No result means "nothing to check", while blank text gives a present but empty string; the
  // callers rely on telling the two apart.
  if (value == nullptr || !value->is_text()) return std::nullopt;
  return to_lower(trim(value->as_text()));
}

FieldMessages collect_operation_metadata_empty_value_errors(const Value* intent, const Value* access_pattern) {
  FieldMessages out;
  for (auto [field, value] :
       {std::pair{OPERATION_INTENT_FIELD, intent}, {OPERATION_ACCESS_PATTERN_FIELD, access_pattern}}) {
    auto normalized = normalize_operation_metadata_value(value);
    if (normalized && normalized->empty()) out.emplace_back(field, empty_message(field));
  }
  return out;
}

FieldMessages collect_operation_metadata_allowed_value_errors(const Value* intent, const Value* access_pattern) {
  FieldMessages out;
  check_allowed(OPERATION_INTENT_FIELD, intent, OPERATION_INTENT_VALUES, out);
  check_allowed(OPERATION_ACCESS_PATTERN_FIELD, access_pattern, ACCESS_PATTERN_VALUES, out);
  return out;
}

FieldMessages collect_operation_metadata_compatibility_errors(const Value* intent, const Value* access_pattern) {
  FieldMessages out;
  auto normalized_intent = normalize_operation_metadata_value(intent);
  auto normalized_pattern = normalize_operation_metadata_value(access_pattern);
  if (!normalized_intent || !normalized_pattern) return out;
  // Unknown or blank words are left to the allowed-value pass. Without this exit an unknown intent
  // would get an empty allowed list, and its pattern would be called incompatible with nothing to
  // choose from.
  if (!contains(OPERATION_INTENT_VALUES, *normalized_intent) || !contains(ACCESS_PATTERN_VALUES, *normalized_pattern)) {
    return out;
  }
  auto allowed = allowed_access_patterns(*normalized_intent);
  // With intent " Write " and pattern "cached", the lookup uses "write" and the message ends in
  // "Allowed values: imperative, none."
  if (!contains(allowed, *normalized_pattern)) {
    out.emplace_back(OPERATION_ACCESS_PATTERN_FIELD, "Field 'access_pattern' is incompatible with intent '" +
                                                         *normalized_intent +
                                                         "'. Allowed values: " + sorted_joined(allowed) + ".");
  }
  return out;
}

}  // namespace tembro
