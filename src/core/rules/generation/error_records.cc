/*
 * Turns the error entries of a contract into records: a short list with code and status, and a
 * fuller one that adds body and example. The fuller list goes through normalisation first, which
 * moves an example written beside the body into the body, so the example is then looked for in one
 * place. Both record lists are sorted at the end, while the normalised items keep contract order.
 */
#include <algorithm>
#include <string>
#include <utility>

#include "core/models/errors.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/transport.h"

namespace tembro {

namespace {

Value text_value(std::string_view text) { return Value::text(std::string(text)); }

// The mapping with `key` replaced (in place) or removed when `replacement` is null.
Value with_entry(const Value& mapping, std::string_view key, const Value* replacement) {
  // A key that is not in the mapping is not added, so a replacement takes effect just where the
  // key already exists.
  ValueEntries entries;
  entries.reserve(mapping.size());
  for (const auto& entry : mapping.entries()) {
    if (entry.first.is_text() && entry.first.as_text() == key) {
      if (replacement != nullptr) entries.emplace_back(entry.first, *replacement);
    } else {
      entries.push_back(entry);
    }
  }
  return Value::map(std::move(entries));
}

// Sorted by code then status; stable, so equal pairs keep contract order.
void sort_by_code_and_status(ValueList& records) {
  std::stable_sort(records.begin(), records.end(), [](const Value& a, const Value& b) {
    // Each record must hold a text code and an integer status, because the lookups are
    // dereferenced directly. Both builders write these two keys before they sort.
    const std::string& code_a = a.find("code")->as_text();
    const std::string& code_b = b.find("code")->as_text();
    // Codes compare as strings, so "E10" comes before "E2".
    if (code_a != code_b) return code_a < code_b;
    return a.find("http_status")->as_int() < b.find("http_status")->as_int();
  });
}

}  // namespace

ValueList build_error_details(const Operation& operation) {
  ValueList details;
  details.reserve(operation.contract.errors.size());
  for (const Value& entry : operation.contract.errors) {
    if (!entry.is_map()) continue;
    // Both readers return a fallback for a missing field, so an entry with neither still gets a
    // record, with an empty code and status 500.
    details.push_back(Value::map({
        {text_value("code"), Value::text(error_code(entry))},
        {text_value("http_status"), Value::integer(http_status(entry))},
    }));
  }
  sort_by_code_and_status(details);
  return details;
}

Value normalize_error_item(const Value& entry, std::size_t position) {
  const Value* short_form = entry.find("example");
  if (short_form == nullptr) return entry;
  const Value example = *short_form;
  // Removed before the body is looked at, so no later return can hand back an item that still has
  // the short form.
  const Value item = with_entry(entry, "example", nullptr);
  const Value* body = item.find("body");
  if (body == nullptr || !body->is_map()) return item;  // nowhere to keep the example

  if (const Value* body_example = body->find("example")) {
    // Writing the same example in both places is accepted; two different ones throw, since neither
    // could be preferred.
    if (*body_example == example) return item;
    throw InvalidValueError("Conflicting error examples at errors[" + std::to_string(position) +
                            "]: short-form example does not match body.example.");
  }
  ValueEntries body_entries(body->entries().begin(), body->entries().end());
  body_entries.emplace_back(text_value("example"), example);
  const Value new_body = Value::map(std::move(body_entries));
  // Replacing in place keeps the position of the body among the item's keys.
  return with_entry(item, "body", &new_body);
}

ValueList normalized_error_items(const Operation& operation) {
  ValueList items;
  const std::vector<Value>& errors = operation.contract.errors;
  items.reserve(errors.size());
  for (std::size_t i = 0; i < errors.size(); ++i) {
    // The index passed on is that of the contract's own list, so a conflict in the second entry is
    // reported as errors[1] even when the first was skipped.
    if (errors[i].is_map()) items.push_back(normalize_error_item(errors[i], i));
  }
  return items;
}

ValueList build_error_schemas(const Operation& operation) {
  ValueList schemas;
  for (const Value& item : normalized_error_items(operation)) {
    const Value* found = item.find("body");
    // An item without a body gets an empty mapping, so the records all have the same four keys.
    const Value body = found != nullptr ? *found : Value::map({});
    schemas.push_back(Value::map({
        {text_value("code"), Value::text(error_code(item))},
        {text_value("http_status"), Value::integer(http_status(item))},
        {text_value("body"), body},
        {text_value("example"), schema_example(body).value_or(Value())},
    }));
  }
  sort_by_code_and_status(schemas);
  return schemas;
}

}  // namespace tembro
