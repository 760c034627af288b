#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/models/contract.h"
#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro::testing {

/// The value of a YAML text; a parse error fails the test.
inline Value yaml(std::string_view text) {
  auto parsed = parse_yaml_document(text);
  EXPECT_FALSE(parsed.error) << parsed.error.value_or("") << "\n" << text;
  return parsed.value && !parsed.value->is_null() ? *parsed.value : Value::map({});
}

/// A contract document as the loader builds it.
inline ContractDocument document(std::string_view text, std::string relpath = "users/get.yaml") {
  ContractDocument doc;
  doc.contract_relpath = relpath;
  doc.source_path = "/project/.tembro/contracts/" + relpath;
  doc.data = yaml(text);
  return doc;
}

/// Each finding as "code | rule | location | message", the "schema.contract."
/// prefix of the rule left out. Every finding of the stage is an error without context.
inline std::vector<std::string> lines(const std::vector<ValidationDiagnostic>& findings) {
  std::vector<std::string> out;
  for (const auto& d : findings) {
    EXPECT_EQ(d.severity, "error") << d.message;
    EXPECT_FALSE(d.context.has_value()) << d.message;
    std::string rule = d.rule;
    if (rule.rfind("schema.contract.", 0) == 0) rule = rule.substr(16);
    out.push_back(d.code + " | " + rule + " | " + d.location + " | " + d.message);
  }
  return out;
}

using Lines = std::vector<std::string>;

}  // namespace tembro::testing
