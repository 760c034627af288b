#include "commands/common/generation_options.h"

#include "core/models/errors.h"
#include "core/text/unicode.h"
#include "infrastructure/config/baseline_ref.h"

namespace tembro {

std::vector<OptionSpec> shared_generation_options() {
  return {
      project_dir_option(),
      flag_option("--json", "Print diagnostics as JSON."),
      flag_option("--scaffold", "Enable scaffold generation for this run."),
      flag_option("--no-scaffold", "Disable scaffold generation for this run."),
      text_option("--compatibility-policy",
                  "Compatibility policy gate for diagnostics: warn or strict. If omitted, value is taken from "
                  ".tembro/config.toml."),
      text_option("--baseline-ref", "Baseline ref override (git tag or commit), takes precedence over release-state."),
  };
}

std::optional<bool> scaffold_override(const ParsedOptions& options) {
  const bool on = options.flag("--scaffold");
  const bool off = options.flag("--no-scaffold");
  if (on && off) throw UsageError(SCAFFOLD_CONFLICT_MESSAGE);
  if (on) return true;
  if (off) return false;
  return std::nullopt;
}

std::optional<std::string> parse_policy_option(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  const std::string policy = to_lower(trim(*value));
  if (policy == "warn" || policy == "strict") return policy;
  throw UsageError("Invalid compatibility policy '" + *value + "'. Expected one of: warn, strict.");
}

std::string resolve_policy(const std::optional<std::string>& parsed, const TembroConfig& config) {
  if (parsed) return *parsed;
  if (!config.evolution.compatibility_policy.empty()) return config.evolution.compatibility_policy;
  return "warn";
}

std::optional<std::string> parse_baseline_ref_option(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  try {
    return validate_baseline_ref(*value);
  } catch (const InvalidValueError& error) {
    throw UsageError("Invalid baseline ref '" + *value + "'. " + error.what());
  }
}

}  // namespace tembro
