// `tembro export openapi`: prints or writes the OpenAPI document of the
// generated API, built from the contracts without generating anything.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "application/services/openapi_export.h"
#include "cli/command.h"
#include "commands/common/finding_reports.h"
#include "core/rules/generation/openapi_document.h"
#include "core/text/document_text.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/contract_read_cache.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"

namespace tembro {
namespace {

void write_out(const std::string& text, std::FILE* stream) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

/// The findings of an invalid project, as `validate` prints them.
std::string findings_text(const std::vector<ValidationDiagnostic>& diagnostics) {
  std::string out;
  for (const auto& diagnostic : diagnostics) out += console_finding_line(diagnostic, false);
  return out + "Validation failed: no document was exported.\n";
}

int run_export(const ParsedOptions& options) {
  const auto project_dir = options.project_dir();
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const YamlContractLoader reader;
  // One read of every contract for the gate and the document alike.
  const ContractReadCache contracts(reader);
  const OpenApiExportResult result = OpenApiExportService(contracts, contracts, config_loader).run(project_dir);
  if (!result.document) {
    write_out(findings_text(result.diagnostics), stderr);
    return 1;
  }
  // JSON is what the application serves at /openapi.json, byte for byte.
  const std::string text =
      options.value("--format") == "yaml" ? to_block_yaml(*result.document) : openapi_document_text(*result.document);
  if (const auto output = options.text("--output")) {
    if (output->empty()) throw UsageError("--output needs a file name.");
    file_system.write_text(std::filesystem::absolute(*output), text);
    return 0;
  }
  write_out(text, stdout);
  return 0;
}

const CommandRegistration registration{{
    .name = "export",
    .help = "Export the OpenAPI document of the generated API",
    .order = 48,
    .options = {project_dir_option(), choice_option("--format", {"json", "yaml"}, "json", "Document format."),
                path_option("--output", "Write the document to this file (relative to the working directory).")},
    .argument = "SUBJECT",
    .argument_choices = {"openapi"},
    .run = run_export,
}};

}  // namespace
}  // namespace tembro
