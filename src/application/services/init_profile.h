#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// Runtime profiles `init` knows, the default first.
inline constexpr std::string_view INIT_RUNTIMES[] = {"fastapi", "none"};
/// Integration modes `init` knows; `full` is the default.
inline constexpr std::string_view INIT_INTEGRATION_MODES[] = {"off", "scaffold", "full"};

inline constexpr std::string_view INIT_DEFAULT_RUNTIME = "fastapi";
inline constexpr std::string_view INIT_DEFAULT_INTEGRATION_MODE = "full";

/// Why a profile cannot be used, or nothing when it can. The values are
/// compared exactly (callers trim them first); the runtime is judged before
/// the integration mode, and both before their combination.
std::optional<std::string> init_profile_problem(std::string_view runtime, std::string_view integration_mode);

/// Names of the built-in templates a profile keeps in the project, in the
/// order init writes and compares them. Throws InvalidValueError with the
/// message of `init_profile_problem` for a profile that cannot be used.
std::vector<std::string> managed_template_names(std::string_view runtime, std::string_view integration_mode);

}  // namespace tembro
