/*
 * Collects the findings of one contract file and supplies the small checks that produce them. The
 * check functions test a value, build a message and pass it to a FindingSink, which adds the
 * location and stops storing at its limit. The functions at the end wrap the same checks for
 * callers without a sink: each makes its own, runs one check and returns what was taken. Taking
 * empties the sink by a move, so it has to be the last step.
 */
#include "core/rules/schema/building_blocks.h"

#include <algorithm>

#include "core/rules/schema/mapping_keys.h"

namespace tembro {

void FindingSink::add(std::string_view code, std::string_view rule, std::string_view field, std::string message) {
  if (full()) return;
  std::string where;
  where.reserve(relpath_.size() + 1 + field.size());
  where += relpath_;
  where += ':';
  where += field;
  // For relpath "users/create.yaml" and field "method" the location is "users/create.yaml:method".
  // The views are copied into owned strings, so a finding may outlive the caller's arguments.
  items_.push_back(ValidationDiagnostic{std::string(code), std::string(SEVERITY_ERROR), std::move(message),
                                        std::move(where), std::string(rule), std::nullopt});
}

void FindingSink::add_file(std::string_view code, std::string_view rule, std::string message) {
  if (full()) return;
  items_.push_back(ValidationDiagnostic{std::string(code), std::string(SEVERITY_ERROR), std::move(message), relpath_,
                                        std::string(rule), std::nullopt});
}

std::vector<ValidationDiagnostic> FindingSink::take() {
  // A full sink returns MAX_FINDINGS + 1 entries, here 10001. The closing entry is pushed directly
  // because add_file would drop it at this point. It also appears when exactly 10000 findings were
  // made and none was dropped.
  if (full()) {
    items_.push_back(
        ValidationDiagnostic{std::string(SCHEMA_INVALID_VALUE), std::string(SEVERITY_ERROR),
                             "Too many findings: only the first " + std::to_string(MAX_FINDINGS) + " are reported.",
                             relpath_, std::string(RULE_FIELD_VALUE), std::nullopt});
  }
  return std::move(items_);
}

void add_type_finding(FindingSink& sink, const FieldPath& field, const Value& value, ExpectedKind kind) {
  std::string path = field.str();
  std::string message = "Field '" + path + "' must be of type " + std::string(type_name(kind)) + ", got " +
                        std::string(found_type_name(value)) + ".";
  sink.add(SCHEMA_INVALID_TYPE, RULE_FIELD_TYPE, path, std::move(message));
}

bool check_type(FindingSink& sink, const FieldPath& field, const Value* value, ExpectedKind kind) {
  // The pointer test must stay first, since the other two dereference it. True does not prove the
  // kind: a caller still has to rule out absent and null before reading the value as that kind.
  if (value == nullptr || value->is_null() || has_kind(*value, kind)) return true;
  add_type_finding(sink, field, *value, kind);
  return false;
}

bool check_present_type(FindingSink& sink, const FieldPath& field, const Value& value, ExpectedKind kind) {
  if (has_kind(value, kind)) return true;
  add_type_finding(sink, field, value, kind);
  return false;
}

bool is_allowed_key(const Value& key, AllowedFields allowed) {
  // A key that is not text, such as the number 1, is never allowed, and this test also keeps
  // as_text from being called on it.
  if (!key.is_text()) return false;
  for (std::string_view name : allowed)
    if (key.as_text() == name) return true;
  return false;
}

const Value* present(const Value& mapping, std::string_view key) {
  const Value* value = mapping.find(key);
  // Absent and explicit null give the same result, so a caller that must tell them apart has to
  // use find itself.
  return (value != nullptr && !value->is_null()) ? value : nullptr;
}

std::size_t check_unknown_fields(FindingSink& sink, const FieldPath& context, const Value& mapping,
                                 AllowedFields allowed, std::string_view code) {
  std::vector<const Value*> unknown;
  for (const auto& [key, value] : mapping.entries())
    if (!is_allowed_key(key, allowed)) unknown.push_back(&key);
  if (unknown.empty()) return 0;
  // The second argument is the room left in the sink: with 9998 findings held it is 2. The min
  // keeps the unsigned subtraction from wrapping around.
  sort_keys(unknown, FindingSink::MAX_FINDINGS - std::min(sink.size(), FindingSink::MAX_FINDINGS));
  std::string where = context.str();
  for (const Value* key : unknown) {
    // Stops before the strings are built, because add would discard them anyway.
    if (sink.full()) break;
    std::string name = python_str(*key);
    sink.add(code, RULE_FIELD_UNKNOWN, where + "." + name, "Unknown field '" + name + "' in " + where + ".");
  }
  return unknown.size();
}

void add_missing_field(FindingSink& sink, const FieldPath& field) {
  std::string path = field.str();
  std::string message = "Missing required field '" + path + "'.";
  sink.add(SCHEMA_MISSING_FIELD, RULE_REQUIRED_FIELD, path, std::move(message));
}

void add_invalid_value(FindingSink& sink, const FieldPath& field, std::string message) {
  sink.add(SCHEMA_INVALID_VALUE, RULE_FIELD_VALUE, field.str(), std::move(message));
}

bool integer_within(const Value& value, std::int64_t low, std::int64_t high) {
  std::int64_t number;
  // With the range [1, 5], true counts as 1 and passes while false counts as 0 and fails. An
  // integer too large for 64 bits is rejected without as_int being called.
  if (value.is_bool()) {
    number = value.as_bool() ? 1 : 0;
  } else if (value.is_int() && value.int_fits_64()) {
    number = value.as_int();
  } else {
    return false;
  }
  return number >= low && number <= high;
}

ValidationDiagnostic type_diagnostic(std::string_view relpath, std::string_view field, const Value& value,
                                     ExpectedKind kind) {
  FindingSink sink(relpath);
  add_type_finding(sink, FieldPath(field), value, kind);
  // front is valid because add_type_finding does not test the value: it reports into a new, empty
  // sink every time. The caller must already know that the kind is wrong.
  return sink.take().front();
}

std::vector<ValidationDiagnostic> require_type(std::string_view relpath, std::string_view field, const Value& value,
                                               ExpectedKind kind) {
  FindingSink sink(relpath);
  // The boolean can be ignored because the sink holds the same answer: the returned list is empty
  // on success and has one finding otherwise.
  check_type(sink, FieldPath(field), &value, kind);
  return sink.take();
}

std::vector<ValidationDiagnostic> require_present_type(std::string_view relpath, std::string_view field,
                                                       const Value& value, ExpectedKind kind) {
  FindingSink sink(relpath);
  check_present_type(sink, FieldPath(field), value, kind);
  return sink.take();
}

std::vector<ValidationDiagnostic> report_unknown_fields(std::string_view relpath, std::string_view context,
                                                        const Value& mapping, AllowedFields allowed,
                                                        std::string_view code) {
  FindingSink sink(relpath);
  check_unknown_fields(sink, FieldPath(context), mapping, allowed, code);
  return sink.take();
}

}  // namespace tembro
