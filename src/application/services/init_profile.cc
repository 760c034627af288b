/*
 * Checks an init profile, a runtime paired with an integration mode, and maps a usable one to the
 * templates kept in the project. The mapping runs the check first and throws on a problem, so its
 * later branches rely on known values and on the refused combination being gone.
 */
#include "application/services/init_profile.h"

#include <algorithm>

#include "core/models/errors.h"

namespace tembro {

namespace {

// The array size is deduced, so a list can grow without changes here; the messages below spell out
// the allowed values by hand and must be kept in step.
template <std::size_t N>
bool is_one_of(std::string_view value, const std::string_view (&allowed)[N]) {
  return std::find(std::begin(allowed), std::end(allowed), value) != std::end(allowed);
}

}  // namespace

std::optional<std::string> init_profile_problem(std::string_view runtime, std::string_view integration_mode) {
  if (!is_one_of(runtime, INIT_RUNTIMES)) {
    return "config.INIT_PROFILE_INVALID_ENUM: --runtime must be one of: fastapi, none.";
  }
  if (!is_one_of(integration_mode, INIT_INTEGRATION_MODES)) {
    return "config.INIT_PROFILE_INVALID_ENUM: --integration-mode must be one of: off, scaffold, full.";
  }
  // Only `full` is refused without a runtime; `none` with `off` or `scaffold` passes.
  if (runtime == "none" && integration_mode == "full") {
    return "config.INIT_MODE_CONFLICT: --integration-mode full requires --runtime fastapi.";
  }
  return std::nullopt;
}

std::vector<std::string> managed_template_names(std::string_view runtime, std::string_view integration_mode) {
  if (auto problem = init_profile_problem(runtime, integration_mode)) throw InvalidValueError(*problem);
  // Comes before the runtime test, so `off` yields no templates for either runtime.
  if (integration_mode == "off") return {};
  // Only `scaffold` can reach this with `none`.
  if (runtime == "none") return {"integration_handler_registry.py.j2", "integration_error_mapper.py.j2"};
  std::vector<std::string> names{"integration_handler_registry.py.j2", "integration_router_factory.py.j2",
                                 "integration_auth_registry.py.j2", "integration_error_mapper.py.j2"};
  // `full` extends the scaffold list, giving eight names with the shared four first.
  if (integration_mode == "full") {
    for (const char* name : {"generated_operation_map.py.j2", "generated_openapi_docs.py.j2", "generated_router.py.j2",
                             "generated_schema.py.j2"}) {
      names.emplace_back(name);
    }
  }
  return names;
}

}  // namespace tembro
