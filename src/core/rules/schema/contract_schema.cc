#include "core/rules/schema/contract_schema.h"

namespace tembro {

ContractSchemaResult validate_contract_schema(const ContractDocument& document) {
  (void)document;
  return {};
}

}  // namespace tembro
