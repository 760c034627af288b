#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/models/config.h"

namespace tembro {

inline constexpr const char* VALIDATION_FAILED_MESSAGE = "Validation failed. Run `tembro validate` for details.";
inline constexpr const char* DRIFT_CODE = "generation.drift-detected";
inline constexpr const char* GENERATED_ROOT_LOCATION = "generated-root";
inline constexpr const char* POLICY_BLOCKED_CODE = "compatibility.policy-blocked";
inline constexpr const char* POLICY_BLOCKED_MESSAGE = "Compatibility policy gate failed.";
inline constexpr const char* SCAFFOLD_CONFLICT_MESSAGE = "Options --scaffold and --no-scaffold are mutually exclusive.";

/// The options `diff` and `gen` both declare, in help order.
std::vector<OptionSpec> shared_generation_options();

/// On, off or absent from `--scaffold` / `--no-scaffold`; both is a UsageError.
std::optional<bool> scaffold_override(const ParsedOptions& options);

/// `--compatibility-policy` trimmed and lower-cased: absent, "warn" or "strict";
/// anything else is a UsageError naming the value as typed.
std::optional<std::string> parse_policy_option(const std::optional<std::string>& value);

/// The option's policy, else the configuration's, else "warn".
std::string resolve_policy(const std::optional<std::string>& parsed, const TembroConfig& config);

/// How long a run waits for another run on the same project when none is given.
inline constexpr std::chrono::milliseconds DEFAULT_LOCK_TIMEOUT = std::chrono::seconds(600);

/// `--lock-timeout` in seconds (a whole or decimal number, zero or more);
/// anything else is a UsageError naming the value as typed.
std::chrono::milliseconds parse_lock_timeout_option(const std::optional<std::string>& value);

/// `--baseline-ref` trimmed and checked; a refused ref is a UsageError.
std::optional<std::string> parse_baseline_ref_option(const std::optional<std::string>& value);

}  // namespace tembro
