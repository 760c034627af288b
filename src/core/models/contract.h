#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/models/value.h"

namespace tembro {

/// One contract file as read from disk; a YAML error is kept, not thrown.
struct ContractDocument {
  std::filesystem::path source_path;
  std::filesystem::path contract_relpath;
  std::optional<Value> data;  // absent when parsing failed
  std::optional<std::string> parse_error;
};

/// The typed, normalised form of one valid operation contract.
struct EndpointContract {
  // Kept as text: a path object also holds each of its components, which
  // costs more than the text itself on every operation a run keeps.
  std::string source_path;
  std::string method;
  std::string path;
  std::string auth;
  std::string description;
  std::int64_t response_status = 0;
  Value response_body = Value::map({});
  std::vector<Value> errors;  // mappings
  std::string response_media_type = "application/json";
  bool response_declares_body = false;
  bool response_declares_content = false;
  std::optional<std::string> intent;
  std::optional<std::string> access_pattern;
  Value request_path = Value::map({});
  Value request_query = Value::map({});
  Value request_body = Value::map({});
  Value local_models = Value::map({});  // text -> mapping

  /// `media_type` then `schema`.
  Value response_content() const;
};

/// An endpoint contract with its identity.
struct Operation {
  std::string operation_id;
  EndpointContract contract;
  std::filesystem::path contract_relpath;
};

}  // namespace tembro
