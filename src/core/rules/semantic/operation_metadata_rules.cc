#include "core/rules/semantic/semantic_rules.h"

namespace tembro {

std::vector<ValidationDiagnostic> validate_operation_metadata_semantics(const Operation&) { return {}; }

}  // namespace tembro
