#pragma once

#include "core/models/value.h"
#include "core/rules/schema/model_index.h"

namespace tembro {

/// The smallest value the schema `node` allows: an object with its required
/// members only, an empty list, the first member of an enum, an empty text,
/// zero, false, or null for a node of type null. Some text formats need a
/// value of their shape ("1970-01-01" for a date, the nil UUID). References
/// are followed through `models` (seen from `local_models`, which may be null);
/// a reference that names no model, or one met again inside itself, gives null
/// for a nullable node and an empty object otherwise, so recursive models end.
Value minimal_instance(const Value& node, const ModelIndex& models, const Value* local_models);

}  // namespace tembro
