#pragma once

#include <string>
#include <string_view>

#include "core/models/contract.h"
#include "core/text/json_reader.h"

namespace tembro::testing {

/// GET /invoices/{invoice_id}, bearer, "Get invoice", 200 application/json
/// with an object holding a string invoice_id; no errors, empty request.
inline Operation invoice_operation(std::string relpath = "billing/get_invoice.yaml",
                                   std::string operation_id = "billing_get_invoice") {
  Operation operation;
  operation.operation_id = std::move(operation_id);
  operation.contract_relpath = std::move(relpath);
  EndpointContract& contract = operation.contract;
  contract.method = "GET";
  contract.path = "/invoices/{invoice_id}";
  contract.auth = "bearer";
  contract.description = "Get invoice";
  contract.response_status = 200;
  contract.response_body = parse_json(R"({"type": "object", "properties": {"invoice_id": {"type": "string"}}})");
  return operation;
}

/// The errors of a contract from a JSON list.
inline std::vector<Value> errors_from_json(std::string_view json) {
  const Value errors = parse_json(json);
  return {errors.items().begin(), errors.items().end()};
}

}  // namespace tembro::testing
