// `tembro validate`: checks every contract of a project and prints the
// findings as lines or as the result envelope.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "application/dto/diagnostic_forms.h"
#include "application/dto/resolved_paths.h"
#include "application/services/result_envelope.h"
#include "application/services/validate_service.h"
#include "cli/command.h"
#include "commands/common/finding_reports.h"
#include "commands/common/report_format.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"

namespace tembro {
namespace {

void write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

int run_validate(const ParsedOptions& options) {
  const ReportFormat format = report_format(options);
  const auto project_dir = options.project_dir();
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const YamlContractLoader contract_loader;
  // The result is kept until the process ends: freeing the operations of a
  // large project node by node takes a sizeable share of a run that is about
  // to exit anyway. Reachable through a static pointer, so leak checkers do
  // not count it.
  static auto* const retained = new std::vector<std::unique_ptr<const ValidationResult>>();
  retained->push_back(
      std::make_unique<const ValidationResult>(ValidateService(contract_loader, config_loader).run(project_dir)));
  const ValidationResult& result = *retained->back();

  if (is_ci_format(format)) {
    const ResolvedPaths paths = resolve_paths(project_dir, config_loader.load(project_dir));
    write(render_report(format, validation_report("validate", result, paths, project_dir)));
  } else if (format == ReportFormat::json) {
    std::vector<Value> unified;
    unified.reserve(result.diagnostics.size());
    for (const auto& diagnostic : result.diagnostics) unified.push_back(unified_diagnostic(diagnostic));
    write(write_result_envelope(build_result_envelope("validate", "validate", unified)));
  } else if (result.diagnostics.empty()) {
    write("Contracts valid. Operations: " + std::to_string(result.operations.size()) + "\n");
  } else {
    const bool colour = isatty(STDOUT_FILENO) == 1;
    std::string out;
    for (const auto& diagnostic : result.diagnostics) out += console_finding_line(diagnostic, colour);
    write(out);
  }
  std::fflush(stdout);
  return result.has_errors() ? 1 : 0;
}

const CommandRegistration registration{{
    .name = "validate",
    .help = "Validate contracts and rules",
    .order = 20,
    .options = {project_dir_option(), json_alias_option(), report_format_option()},
    .run = run_validate,
}};

}  // namespace
}  // namespace tembro
