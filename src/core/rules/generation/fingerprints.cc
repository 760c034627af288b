/*
 * Computes two SHA-256 fingerprints of an operation: one covers the examples, the other leaves
 * them out, so that it survives a change of example. Each builds a payload mapping, writes it as
 * JSON and hashes that text. Both start from the same identity fields and normalised errors, so an
 * unsupported auth mode or conflicting error examples throw from either. A changed key or value in
 * a payload changes the fingerprints built from it.
 */
#include "core/rules/generation/fingerprints.h"

#include <string>
#include <string_view>
#include <utility>

#include "core/models/python_text.h"
#include "core/rules/contracts/auth_mode.h"
#include "core/rules/generation/naming.h"
#include "core/rules/generation/transport.h"
#include "core/text/json_writer.h"
#include "core/text/sha256.h"

namespace tembro {

namespace {

Value text_value(std::string_view text) { return Value::text(std::string(text)); }

// The comparison is exact, so "application/json; charset=utf-8" takes the content form of the
// payload and not the body form.
bool is_json_response(const EndpointContract& contract) { return contract.response_media_type == "application/json"; }

Value content_mapping(const EndpointContract& contract, const Value& schema) {
  return Value::map(
      {{text_value("media_type"), Value::text(contract.response_media_type)}, {text_value("schema"), schema}});
}

// The fields both fingerprints share: method, path, description, auth.
ValueEntries identity_entries(const EndpointContract& contract) {
  // The auth mode is canonicalised, so "Bearer" and "bearer" give the same fingerprint, while an
  // unsupported mode throws here.
  return {
      {text_value("method"), Value::text(contract.method)},
      {text_value("path"), Value::text(contract.path)},
      {text_value("description"), Value::text(contract.description)},
      {text_value("auth"), Value::text(canonicalize_auth_mode(std::string_view(contract.auth)))},
  };
}

Value body_or_empty(const Value& item) {
  const Value* body = item.find("body");
  return body != nullptr ? *body : Value::map({});
}

}  // namespace

Value strip_examples(const Value& value) {
  if (value.is_map()) {
    ValueEntries entries;
    entries.reserve(value.size());
    for (const auto& [key, item] : value.entries()) {
      // Keys are turned into text before the test, so an integer key 200 comes out as "200" in the
      // copy.
      std::string key_text = key.is_text() ? key.as_text() : python_str(key);
      // The match is on the key alone and applies at every depth, since the function calls itself
      // for nested mappings and lists.
      if (key_text == "example") continue;
      entries.emplace_back(Value::text(std::move(key_text)), strip_examples(item));
    }
    return Value::map(std::move(entries));
  }
  if (value.is_list()) {
    ValueList items;
    items.reserve(value.size());
    for (const Value& item : value.items()) items.push_back(strip_examples(item));
    return Value::list(std::move(items));
  }
  return value;
}

// Sorted keys make the text independent of the order in which a payload's entries were added, so
// reordering the keys of a mapping leaves the fingerprint alone.
std::string canonical_fingerprint_json(const Value& payload) { return to_json(payload, JsonStyle::compact_sorted); }

Value contract_fingerprint_payload(const Operation& operation) {
  const EndpointContract& contract = operation.contract;
  const Value& schema = contract.response_body;
  // When there is no example a default Value stands in, so the key is present either way.
  const Value example = schema_example(schema).value_or(Value());
  const Value status = Value::integer(contract.response_status);
  const Value response =
      is_json_response(contract)
          ? Value::map({{text_value("status"), status}, {text_value("body"), schema}, {text_value("example"), example}})
          : Value::map({{text_value("status"), status},
                        {text_value("content"), content_mapping(contract, schema)},
                        {text_value("example"), example}});

  // These items stay in contract order, unlike the sorted records of build_error_schemas, so
  // moving an error within the contract changes the payload.
  ValueList errors = normalized_error_items(operation);
  ValueList error_examples;
  error_examples.reserve(errors.size());
  for (const Value& item : errors) {
    const Value* body = item.find("body");
    // One entry is added for each error, with a default Value where there is no body, so that both
    // lists line up by index.
    error_examples.push_back(body != nullptr ? schema_example(*body).value_or(Value()) : Value());
  }

  ValueEntries entries = identity_entries(contract);
  entries.emplace_back(text_value("response"), response);
  // The list is moved away here, so the loop that reads it for the examples has to come first.
  entries.emplace_back(text_value("errors"), Value::list(std::move(errors)));
  entries.emplace_back(text_value("error_examples"), Value::list(std::move(error_examples)));
  return Value::map(std::move(entries));
}

Value compatibility_fingerprint_payload(const Operation& operation) {
  const EndpointContract& contract = operation.contract;
  // Stripped before the response form is chosen, so neither the body form nor the content form
  // carries examples.
  const Value schema = strip_examples(contract.response_body);
  const Value status = Value::integer(contract.response_status);
  const Value response =
      is_json_response(contract)
          ? Value::map({{text_value("status"), status}, {text_value("body"), schema}})
          : Value::map({{text_value("status"), status}, {text_value("content"), content_mapping(contract, schema)}});

  ValueList errors;
  for (const Value& item : normalized_error_items(operation)) {
    // Keeps just these three fields, so other keys of an error entry affect the full fingerprint
    // and not this one. The status is in its parsed form: the text "404" and the integer 404 count
    // as equal here, as do a missing body and an empty one.
    errors.push_back(Value::map({{text_value("code"), Value::text(error_code(item))},
                                 {text_value("http_status"), Value::integer(http_status(item))},
                                 {text_value("body"), strip_examples(body_or_empty(item))}}));
  }

  ValueEntries entries = identity_entries(contract);
  entries.emplace_back(text_value("response"), response);
  entries.emplace_back(text_value("errors"), Value::list(std::move(errors)));
  return Value::map(std::move(entries));
}

std::string contract_fingerprint(const Operation& operation) {
  // The payload is rebuilt on each call and nothing is cached, so the result follows the operation
  // as it is now.
  return sha256_hex(canonical_fingerprint_json(contract_fingerprint_payload(operation)));
}

std::string compatibility_contract_fingerprint(const Operation& operation) {
  return sha256_hex(canonical_fingerprint_json(compatibility_fingerprint_payload(operation)));
}

}  // namespace tembro
