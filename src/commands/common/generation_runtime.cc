#include "commands/common/generation_runtime.h"

#include <cstdio>

#include "application/dto/diagnostic_forms.h"
#include "application/services/result_envelope.h"
#include "application/services/validate_service.h"
#include "commands/common/compatibility_output.h"
#include "commands/common/generation_options.h"

namespace tembro {

GenerationCommandRuntime::GenerationCommandRuntime(const std::filesystem::path& project_dir)
    : root(project_dir),
      config_loader(fs),
      config(config_loader.load(project_dir)),
      paths(resolve_paths(project_dir, config)),
      contracts(contract_loader),
      renderer(paths.templates_dir),
      postprocessor(config.generator.postprocess_timeout_seconds, FormatCache::from_environment()),
      writer(fs) {}

void write_stdout(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::variant<int, GenerationStart> start_generation_command(const ParsedOptions& options, const std::string& command,
                                                            const std::string& mode, const std::string& source) {
  GenerationStart start;
  start.scaffold = scaffold_override(options);
  const auto parsed_policy = parse_policy_option(options.text("--compatibility-policy"));
  const auto project_dir = options.project_dir();
  start.baseline_ref = parse_baseline_ref_option(options.text("--baseline-ref"));
  // The configuration is read once to fail early with its own message, and
  // again by the runtime, as every service reads it afresh.
  {
    const LocalFileSystem fs;
    resolve_paths(project_dir, TomlConfigLoader(fs).load(project_dir));
  }
  start.runtime = std::make_unique<GenerationCommandRuntime>(project_dir);
  start.policy = resolve_policy(parsed_policy, start.runtime->config);

  const ValidationResult validation =
      ValidateService(start.runtime->contracts, start.runtime->config_loader).run(project_dir);
  if (!validation.has_errors()) return start;

  if (options.flag("--json")) {
    std::vector<Value> unified;
    unified.reserve(validation.diagnostics.size());
    for (const auto& diagnostic : validation.diagnostics) {
      unified.push_back(unified_diagnostic(diagnostic, "validate-service"));
    }
    EnvelopeExtras extras;
    extras.drift_status = "error";
    extras.compatibility = compatibility_payload(start.policy, CompatibilitySummary{}, source);
    if (command == "gen") extras.applied_changes = 0;
    write_stdout(write_result_envelope(build_result_envelope(command, mode, unified, extras)));
  } else {
    write_stdout(std::string(VALIDATION_FAILED_MESSAGE) + "\n");
  }
  return 1;
}

}  // namespace tembro
