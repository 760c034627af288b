#pragma once

#include <array>

#include "core/models/contract.h"
#include "core/rules/schema/building_blocks.h"
#include "core/rules/schema/contract_schema.h"

namespace tembro {

inline constexpr std::array<std::string_view, 4> SHARED_ROOT_ALLOWED_FIELDS = {"contract_type", "name", "description",
                                                                               "model"};
inline constexpr std::array<std::string_view, 4> SHARED_MODEL_REQUIRED_FIELDS = {"contract_type", "name", "description",
                                                                                 "model"};

/// Checks a shared model contract (a mapping whose `contract_type` normalises to
/// `shared_model`). Never yields a contract.
ContractSchemaResult validate_shared_model_contract(const ContractDocument& document, const Value& data);

}  // namespace tembro
