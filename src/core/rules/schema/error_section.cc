/*
 * Checks the `errors` list of an operation contract and returns its mapping items in a normalised
 * shape. Each item is first folded, so that a short `example` moves into `body`, and the field,
 * type and value checks then run on the folded copy. Findings go to the sink the caller passes in.
 * The last two functions do the same work with a sink of their own, for callers that want plain
 * diagnostics.
 */
#include "core/rules/schema/error_section.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <unordered_set>

#include "core/rules/schema/schema_node.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// The mapping without one text key; entries keep their order.
Value without_key(const Value& mapping, std::string_view key) {
  ValueEntries entries;
  entries.reserve(mapping.entries().size());
  for (const auto& entry : mapping.entries())
    if (!(entry.first.is_text() && entry.first.as_text() == key)) entries.push_back(entry);
  return Value::map(std::move(entries));
}

// The mapping with one text key's value replaced, or appended when absent.
Value with_key(const Value& mapping, std::string_view key, const Value& value) {
  ValueEntries entries(mapping.entries().begin(), mapping.entries().end());
  for (auto& entry : entries) {
    if (entry.first.is_text() && entry.first.as_text() == key) {
      entry.second = value;
      return Value::map(std::move(entries));
    }
  }
  entries.emplace_back(Value::text(std::string(key)), value);
  return Value::map(std::move(entries));
}

}  // namespace

bool is_upper_snake_case(std::string_view text) {
  std::int32_t i = 0;
  const auto length = static_cast<std::int32_t>(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    // U8_NEXT gives a negative code point for ill-formed UTF-8, so broken bytes make the text fail
    // instead of being skipped.
    if (c < 0) return false;
    if (c == '_') continue;
    if (u_hasBinaryProperty(c, UCHAR_UPPERCASE)) continue;
    // Digits need not be ASCII: an Arabic-Indic digit passes, while a fraction sign has the type
    // U_NT_NUMERIC and fails. So `E_404` is accepted and `e_404` is stopped at its first letter.
    auto numeric = u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE);
    if (numeric != U_NT_DECIMAL && numeric != U_NT_DIGIT) return false;
  }
  // An empty text gets here untested and counts as true, which is why check_error_section looks
  // for emptiness first.
  return true;
}

Value fold_error_example(FindingSink& sink, const FieldPath& prefix, const Value& error_item) {
  const Value* example = error_item.find("example");
  if (example == nullptr) return error_item;
  // `example` points into `error_item`, not into this copy, so it stays valid after the key is
  // removed.
  Value item = without_key(error_item, "example");
  const Value* body = item.find("body");
  // Without a mapping body there is nowhere to put the short example, and the item goes back
  // without it.
  if (body == nullptr || !body->is_map()) return item;
  if (const Value* own = body->find("example"); own != nullptr) {
    // Two equal examples are no conflict and pass without a finding.
    if (!(*own == *example)) {
      std::string path = prefix.str();
      add_invalid_value(sink, prefix.child("example"),
                        "Field '" + path + ".example' conflicts with '" + path + ".body.example'.");
    }
    return item;
  }
  // An item {code, body: {type}, example: X} becomes {code, body: {type, example: X}}. The inner
  // call must build the new body first, because `body` points into `item`.
  return with_key(item, "body", with_key(*body, "example", *example));
}

std::vector<Value> check_error_section(FindingSink& sink, ExampleChecker& examples, const Value& errors) {
  std::vector<Value> normalized;
  std::unordered_set<std::string> seen_codes;
  const FieldPath errors_path("errors");
  for (std::size_t index = 0; index < errors.items().size(); ++index) {
    // A full sink ends the loop early, so the returned list can be shorter than the input.
    if (sink.full()) break;
    const Value& element = errors.items()[index];
    const FieldPath prefix = errors_path.index(index);
    // Skipped elements leave no gap in the result: for [map, 5, map] two items come back, yet
    // their findings still say `errors[0]` and `errors[2]`.
    if (!check_type(sink, prefix, &element, ExpectedKind::object) || !element.is_map()) continue;

    Value item = fold_error_example(sink, prefix, element);
    check_unknown_fields(sink, prefix, item, ERROR_ALLOWED_FIELDS);
    // These pointers look into `item`, so it may be moved into the result only after the last
    // check has used them.
    const Value* code = item.find("code");
    const Value* http_status = item.find("http_status");
    const Value* body = item.find("body");
    const FieldPath code_path = prefix.child("code");
    const FieldPath status_path = prefix.child("http_status");
    const FieldPath body_path = prefix.child("body");
    check_type(sink, code_path, code, ExpectedKind::str);
    check_type(sink, status_path, http_status, ExpectedKind::integer);
    check_type(sink, body_path, body, ExpectedKind::object);

    if (code != nullptr && code->is_text()) {
      std::string trimmed(trim(code->as_text()));
      if (trimmed.empty()) {
        add_invalid_value(sink, code_path, "Field '" + code_path.str() + "' must be non-empty.");
      } else if (!is_upper_snake_case(trimmed)) {
        add_invalid_value(sink, code_path, "Field '" + code_path.str() + "' must use UPPER_SNAKE_CASE format.");
      }
      // Codes are compared after trimming, so `NOT_FOUND` and ` NOT_FOUND ` are duplicates. The
      // first one passes and each later one gets the finding, at its own index.
      if (!seen_codes.insert(trimmed).second) {
        add_invalid_value(sink, code_path, "Duplicate error code '" + trimmed + "' in errors list.");
      }
    }
    if (http_status != nullptr && (http_status->is_int() || http_status->is_bool()) &&
        !integer_within(*http_status, 400, 599)) {
      add_invalid_value(sink, status_path, "Field '" + status_path.str() + "' must be within 400..599.");
    }
    if (body != nullptr && body->is_map()) check_body_schema(sink, examples, body_path, *body);
    normalized.push_back(std::move(item));
  }
  return normalized;
}

Value normalize_error_example(std::string_view relpath, std::string_view prefix, const Value& error_item,
                              std::vector<ValidationDiagnostic>& diagnostics) {
  FindingSink sink(relpath);
  Value item = fold_error_example(sink, FieldPath(prefix), error_item);
  // Findings are appended, so whatever `diagnostics` already holds is kept.
  for (auto& finding : sink.take()) diagnostics.push_back(std::move(finding));
  return item;
}

std::pair<std::vector<Value>, std::vector<ValidationDiagnostic>> validate_error_section(std::string_view relpath,
                                                                                        const Value& errors) {
  FindingSink sink(relpath);
  ExampleChecker examples;
  std::vector<Value> items = check_error_section(sink, examples, errors);
  return {std::move(items), sink.take()};
}

}  // namespace tembro
