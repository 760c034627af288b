/*
 * Builds contract values, operations and documents from short JSON text for the semantic tests.
 * Text is parsed and converted recursively into contract values, and the operation and document
 * builders wrap the result with the surrounding fields. Operations come with defaults that a test
 * overwrites on the returned object.
 */
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"

namespace tembro::testing {

// Contract data written as JSON text (key order kept) for compact fixtures.
inline Value from_json(const nlohmann::ordered_json& json) {
  switch (json.type()) {
    case nlohmann::ordered_json::value_t::object: {
      ValueEntries entries;
      for (const auto& [key, value] : json.items()) entries.emplace_back(Value::text(key), from_json(value));
      return Value::map(std::move(entries));
    }
    case nlohmann::ordered_json::value_t::array: {
      ValueList items;
      for (const auto& item : json) items.push_back(from_json(item));
      return Value::list(std::move(items));
    }
    case nlohmann::ordered_json::value_t::string:
      return Value::text(json.get<std::string>());
    case nlohmann::ordered_json::value_t::boolean:
      return Value::boolean(json.get<bool>());
    // The JSON parser stores a literal such as 7 as unsigned and -7 as signed, so integers need
    // both labels.
    case nlohmann::ordered_json::value_t::number_integer:
    case nlohmann::ordered_json::value_t::number_unsigned:
      return Value::integer(json.get<std::int64_t>());
    case nlohmann::ordered_json::value_t::number_float:
      return Value::real(json.get<double>());
    // JSON null ends up here and becomes a default Value.
    default:
      return Value();
  }
}

// Malformed text makes parse throw, which fails the calling test instead of yielding an empty
// value.
inline Value V(const char* json_text) { return from_json(nlohmann::ordered_json::parse(json_text)); }

// A schema-valid operation: GET /{id}, JSON object response; tests change what they need.
inline Operation make_operation(const std::string& relpath, const std::string& operation_id) {
  Operation operation;
  operation.operation_id = operation_id;
  operation.contract_relpath = relpath;
  operation.contract.source_path = relpath;
  operation.contract.method = "GET";
  // Deriving the path from the id keeps operations with different ids from sharing an endpoint
  // signature by accident.
  operation.contract.path = "/" + operation_id;
  operation.contract.auth = "public";
  operation.contract.description = "test";
  operation.contract.response_status = 200;
  operation.contract.response_body = V(R"({"type": "object"})");
  operation.contract.response_declares_content = true;
  return operation;
}

inline ContractDocument document(const std::string& relpath, const char* json_text) {
  return ContractDocument{relpath, relpath, V(json_text), std::nullopt};
}

// The schema is nested under the model key, which is why locations for these documents read like
// self.yaml:model.
inline ContractDocument shared_model(const std::string& relpath, const std::string& name, const char* model_json) {
  ValueEntries entries{{Value::text("contract_type"), Value::text("shared_model")},
                       {Value::text("name"), Value::text(name)},
                       {Value::text("description"), Value::text("test")},
                       {Value::text("model"), V(model_json)}};
  return ContractDocument{relpath, relpath, Value::map(std::move(entries)), std::nullopt};
}

// Stands for a file that could not be parsed: no value, and an error text in its place.
inline ContractDocument broken_document(const std::string& relpath) {
  return ContractDocument{relpath, relpath, std::nullopt, std::string("mapping values are not allowed here")};
}

}  // namespace tembro::testing
