/*
 * Decides how one parsed contract file is checked. Unreadable YAML and a root that is not a
 * mapping end the check at once; otherwise `contract_type` selects the shared model or the
 * operation rules.
 */
#include "core/rules/schema/contract_schema.h"

#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/operation_contract.h"
#include "core/rules/schema/shared_model.h"
#include "core/text/unicode.h"

namespace tembro {

ContractSchemaResult validate_contract_schema(const ContractDocument& document) {
  FindingSink sink(document.contract_relpath.generic_string());
  // Either condition suffices, and it must be tested before data is dereferenced below. Without a
  // parse error text the message ends after "Invalid YAML: ".
  if (document.parse_error || !document.data) {
    sink.add_file(SCHEMA_INVALID_YAML, RULE_PARSE, "Invalid YAML: " + document.parse_error.value_or(""));
    return ContractSchemaResult{std::nullopt, sink.take()};
  }
  const Value& data = *document.data;
  if (!data.is_map()) {
    sink.add_file(SCHEMA_ROOT_NOT_MAPPING, RULE_ROOT_SHAPE, "Contract root must be a mapping object.");
    return ContractSchemaResult{std::nullopt, sink.take()};
  }

  const Value* contract_type = data.find("contract_type");
  if (contract_type != nullptr && contract_type->is_text()) {
    std::string kind = to_lower(trim(contract_type->as_text()));
    // Nothing has been added to the sink by now, so returning without taking it loses no finding.
    if (kind == "shared_model") return validate_shared_model_contract(document, data);
    if (kind != "operation")
      add_invalid_value(sink, FieldPath("contract_type"),
                        "Field 'contract_type' must be either 'operation' or 'shared_model'.");
  } else {
    check_type(sink, FieldPath("contract_type"), contract_type, ExpectedKind::str);
  }

  ContractSchemaResult operation = validate_operation_contract(document, data);
  if (sink.size() == 0) return operation;
  std::vector<ValidationDiagnostic> findings = sink.take();
  // The `contract_type` finding goes first, followed by the operation's own in their original
  // order.
  for (auto& finding : operation.diagnostics) findings.push_back(std::move(finding));
  operation.diagnostics = std::move(findings);
  return operation;
}

}  // namespace tembro
