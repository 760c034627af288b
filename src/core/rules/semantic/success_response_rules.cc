/*
 * Judges whether the success response declared by an operation's contract is consistent, and
 * returns a list holding one diagnostic or none. The check for two competing body declarations
 * runs first; after it, a binary schema and a non-JSON media type must go together. Each location
 * is the contract's relative path with a suffix naming the response part.
 */
#include "core/rules/contracts/response_content.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/rules/semantic/semantic_steps.h"

namespace tembro {
namespace {

constexpr std::string_view EXPECTED_BINARY_SCHEMA_TYPE = "string";
constexpr std::string_view EXPECTED_BINARY_SCHEMA_FORMAT = "binary";

// A null or non-text value counts as no match, so the comparison never dereferences a missing one.
bool text_equals(const Value* value, std::string_view expected) {
  return value != nullptr && value->is_text() && value->as_text() == expected;
}

ValidationDiagnostic response_finding(std::string_view code, std::string_view rule, std::string message,
                                      std::string location) {
  return ValidationDiagnostic{std::string(code),   "error",           std::move(message),
                              std::move(location), std::string(rule), std::nullopt};
}

}  // namespace

bool is_binary_schema(const Value& schema) {
  return text_equals(schema.find("type"), EXPECTED_BINARY_SCHEMA_TYPE) &&
         text_equals(schema.find("format"), EXPECTED_BINARY_SCHEMA_FORMAT);
}

std::vector<ValidationDiagnostic> validate_success_response_semantics(const Operation& operation) {
  const EndpointContract& contract = operation.contract;
  const std::string relpath = operation.contract_relpath.generic_string();
  // Returning here keeps the ambiguous case to one finding: the compatibility checks below read a
  // single schema and media type.
  if (contract.response_declares_body && contract.response_declares_content) {
    return {response_finding(SEMANTIC_AMBIGUOUS_SUCCESS_RESPONSE, RULE_SUCCESS_RESPONSE_SHAPE,
                             "Ambiguous success response shape: declare either legacy 'response.body' or canonical "
                             "'response.content', not both.",
                             relpath + ":response")};
  }
  // Only the exact text counts as JSON: parameters or another letter case make it non-JSON.
  const bool json = contract.response_media_type == DEFAULT_SUCCESS_RESPONSE_MEDIA_TYPE;
  if (is_binary_schema(contract.response_body)) {
    if (!json) return {};
    return {response_finding(SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE, RULE_SUCCESS_RESPONSE_COMPATIBILITY,
                             "Binary success schema requires a non-JSON response.content.media_type.",
                             relpath + ":response.content")};
  }
  // A non-binary schema fits JSON only: 'type: string' without a format passes with the JSON media
  // type and is reported with another.
  if (json) return {};
  return {response_finding(
      SEMANTIC_INCOMPATIBLE_SUCCESS_RESPONSE, RULE_SUCCESS_RESPONSE_COMPATIBILITY,
      "Non-JSON success response.content.media_type requires schema 'type: string' with 'format: binary'.",
      relpath + ":response.content")};
}

}  // namespace tembro
