#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/models/diagnostic.h"
#include "core/models/value.h"
#include "core/rules/schema/building_blocks.h"

namespace tembro {

/// The placeholder names of a route path: every non-overlapping "{name}" where the
/// name is one or more characters other than braces, taken as written, in order.
std::vector<std::string_view> path_placeholders(std::string_view route_path);

/// Checks the route placeholders against the properties of `request.path`.
/// `route_path`, `request` and `request_path_fragment` may be absent (nullptr);
/// nothing is checked when `skip_checks` is set or the route path is not text.
void check_request_path_consistency(FindingSink& sink, const Value* route_path, const Value* request,
                                    const Value* request_path_fragment, bool skip_checks);

/// The same check as a stand-alone rule.
std::vector<ValidationDiagnostic> validate_request_path_consistency(std::string_view relpath, const Value* route_path,
                                                                    const Value* request,
                                                                    const Value* request_path_fragment,
                                                                    bool skip_checks);

}  // namespace tembro
