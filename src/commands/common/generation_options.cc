/*
 * Turns the option texts that two commands share into checked values and rejects bad input with a
 * UsageError before any work starts. The parsers look at nothing but the text they are given, so
 * they can run before the project configuration is read; resolve_policy is the later step that
 * merges the parsed policy with that configuration. An absent option is never an error: it yields
 * nullopt or a default.
 */
#include "commands/common/generation_options.h"

#include "commands/common/report_format.h"
#include "core/models/errors.h"
#include "core/rules/baseline/baseline_ref.h"
#include "core/text/unicode.h"

namespace tembro {

std::vector<OptionSpec> shared_generation_options() {
  return {
      project_dir_option(),
      json_alias_option(),
      report_format_option(),
      flag_option("--scaffold", "Enable scaffold generation for this run."),
      flag_option("--no-scaffold", "Disable scaffold generation for this run."),
      text_option("--compatibility-policy",
                  "Compatibility policy gate for diagnostics: warn or strict. If omitted, value is taken from "
                  ".tembro/config.toml."),
      text_option("--baseline-ref", "Baseline ref override (git tag or commit), takes precedence over release-state."),
      text_option("--lock-timeout", "Seconds to wait for another run on the same project to finish (default 600)."),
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
  // " Strict " becomes "strict" here, while the error below quotes the text exactly as it was
  // typed.
  const std::string policy = to_lower(trim(*value));
  if (policy == "warn" || policy == "strict") return policy;
  throw UsageError("Invalid compatibility policy '" + *value + "'. Expected one of: warn, strict.");
}

std::string resolve_policy(const std::optional<std::string>& parsed, const TembroConfig& config) {
  if (parsed) return *parsed;
  // An empty configured policy counts as unset and falls through to the default.
  if (!config.evolution.compatibility_policy.empty()) return config.evolution.compatibility_policy;
  return "warn";
}

std::chrono::milliseconds parse_lock_timeout_option(const std::optional<std::string>& value) {
  if (!value) return DEFAULT_LOCK_TIMEOUT;
  const std::string_view text = trim(*value);
  const std::size_t point = text.find('.');
  // Without a point, find gives npos and substr(0, npos) is the whole text, so "30" needs no case
  // of its own.
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  const auto digits = [](std::string_view part) {
    // An empty part passes this test too, which is why the condition below checks for emptiness
    // separately: "5." and ".5" are both refused.
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A week is more than any run needs; longer values are refused rather than overflowed.
  if (whole.empty() || whole.size() > 6 || !digits(whole) || !digits(fraction) ||
      (point != std::string_view::npos && fraction.empty())) {
    throw UsageError("Invalid lock timeout '" + *value + "'. Expected a number of seconds.");
  }
  // At most six digits get here, so stoll cannot overflow. The loop then adds up to three decimals
  // as milliseconds: "1.25" gives 1000 + 200 + 50 + 0 = 1250. Further decimals are dropped, so
  // "0.0019" is 1 ms.
  std::int64_t ms = std::stoll(std::string(whole)) * 1000;
  for (std::size_t i = 0; i < 3; ++i)
    ms += (i < fraction.size() ? fraction[i] - '0' : 0) * (i == 0 ? 100 : i == 1 ? 10 : 1);
  // Six digits still allow 999999 seconds, so the week is checked in milliseconds: "604800" passes
  // and "604800.001" does not.
  if (ms > 7 * 24 * 3600 * 1000LL)
    throw UsageError("Invalid lock timeout '" + *value + "'. Expected a number of seconds.");
  return std::chrono::milliseconds(ms);
}

std::optional<std::string> parse_baseline_ref_option(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  try {
    // Only InvalidValueError is turned into a usage error; other exceptions pass through
    // unchanged.
    return validate_baseline_ref(*value);
  } catch (const InvalidValueError& error) {
    throw UsageError("Invalid baseline ref '" + *value + "'. " + error.what());
  }
}

}  // namespace tembro
