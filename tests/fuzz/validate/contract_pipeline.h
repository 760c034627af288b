#pragma once

// Feeds one contract file's text through everything `validate` does with a
// document: reading, the schema stage, operation identity, the semantic stage
// (with the document standing in both directories) and the diagnostic forms.
// Shared by the fuzz target and the regression test of the inputs it found.

#include <string>
#include <string_view>
#include <vector>

#include "application/dto/diagnostic_forms.h"
#include "application/dto/validation_result.h"
#include "core/rules/contracts/operation_id.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/text/unicode.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro::fuzzing {

/// Runs the pipeline and returns the number of findings.
inline std::size_t check_contract_text(std::string_view text) {
  ContractDocument document;
  document.source_path = "/fuzz/.tembro/contracts/orders/get.yaml";
  document.contract_relpath = "orders/get.yaml";
  if (!is_valid_utf8(text)) {
    document.parse_error = "not UTF-8";
  } else {
    YamlParseResult parsed = parse_yaml_document(text);
    if (parsed.error) {
      document.parse_error = std::move(parsed.error);
    } else {
      document.data = parsed.value && !parsed.value->is_null() ? std::move(*parsed.value) : Value::map({});
    }
  }

  ContractSchemaResult schema = validate_contract_schema(document);
  std::vector<ValidationDiagnostic> diagnostics = std::move(schema.diagnostics);
  std::vector<Operation> operations;
  if (schema.contract) {
    operations.push_back(Operation{build_operation_id(document.contract_relpath.generic_string()),
                                   std::move(*schema.contract), document.contract_relpath});
    // The same operation twice exercises the duplicate rules.
    operations.push_back(operations.front());
  }
  const std::vector<ContractDocument> documents{document};
  std::vector<ValidationDiagnostic> semantic = validate_semantic_rules(operations, &documents, &documents);
  diagnostics.insert(diagnostics.end(), semantic.begin(), semantic.end());
  sort_validation_diagnostics(diagnostics);
  for (const ValidationDiagnostic& diagnostic : diagnostics) {
    if (unified_diagnostic(diagnostic).find("code") == nullptr) __builtin_trap();
  }
  return diagnostics.size();
}

}  // namespace tembro::fuzzing
