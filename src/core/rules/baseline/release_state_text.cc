/*
 * Fixes the JSON style of release-state text in one place.
 */
#include "core/rules/baseline/release_state_text.h"

#include "core/text/json_writer.h"

namespace tembro {

std::string release_state_text(const Value& object) { return to_json(object, JsonStyle::release_state); }

}  // namespace tembro
