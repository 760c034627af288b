// Any bytes, read as a contract file and checked by the schema stage: no crash,
// no leak, no unbounded time or memory, whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/rules/schema/contract_schema.h"
#include "infrastructure/yaml/yaml_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = tembro::parse_yaml_document(std::string_view(reinterpret_cast<const char*>(data), size));
  tembro::ContractDocument document;
  document.contract_relpath = "fuzz/contract.yaml";
  document.source_path = "/fuzz/contract.yaml";
  if (parsed.value) {
    document.data = parsed.value->is_null() ? tembro::Value::map({}) : *parsed.value;
  } else {
    document.parse_error = parsed.error.value_or("");
  }
  auto result = tembro::validate_contract_schema(document);
  // A contract comes only with no findings but one about `contract_type`.
  if (result.contract) {
    for (const auto& finding : result.diagnostics)
      if (finding.location != "fuzz/contract.yaml:contract_type") __builtin_trap();
  }
  return 0;
}
