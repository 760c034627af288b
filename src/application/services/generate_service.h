#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "application/dto/generation_plan.h"
#include "application/services/diff_service.h"
#include "core/ports/git_command_runner.h"
#include "core/ports/writer.h"

namespace tembro {

/// Runs the plan of the diff service and either reports drift (check mode) or
/// applies it: writes and removes files through the writer, then brings the
/// release-state file up to date. With `program_identity`, the plan reuses
/// the record of the last apply (see DiffService), and an apply that succeeds
/// whole leaves a new one.
class GenerateService {
 public:
  GenerateService(const ConfigLoaderPort& config_loader, const ContractLoaderPort& contract_loader,
                  const ContractDocumentLoaderPort& document_loader, const TemplateEnginePort& renderer,
                  const FileSystemPort& file_system, const WriterPort& writer, const GitCommandRunnerPort& git,
                  BaselineSources baselines, const PythonPostprocessorPort& postprocessor,
                  std::optional<std::string> program_identity = std::nullopt)
      : diff_(config_loader, contract_loader, document_loader, renderer, file_system, baselines, postprocessor,
              std::move(program_identity)),
        config_loader_(config_loader),
        file_system_(file_system),
        writer_(writer),
        git_(git) {}

  /// Errors of planning and of writing reach the caller unchanged; every other
  /// outcome is a result.
  GenerateResult run(const std::filesystem::path& project_dir, bool check = false,
                     const std::optional<std::string>& compatibility_policy = std::nullopt,
                     const std::optional<std::string>& baseline_ref = std::nullopt,
                     std::optional<bool> scaffold = std::nullopt,
                     const std::optional<EndpointFilters>& endpoint_filters = std::nullopt) const;

 private:
  void save_generation_record(const GenerationPlan& plan) const;

  DiffService diff_;
  const ConfigLoaderPort& config_loader_;
  const FileSystemPort& file_system_;
  const WriterPort& writer_;
  const GitCommandRunnerPort& git_;
};

/// The diagnostic of a removal that failed: `error` is the writer's message,
/// absent when the writer found nothing to remove.
GenerationDiagnostic removal_diagnostic(const std::filesystem::path& target, const std::optional<std::string>& error);

}  // namespace tembro
