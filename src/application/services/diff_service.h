#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "application/dto/generation_plan.h"
#include "application/services/draft_changes.h"
#include "core/ports/baseline_source.h"
#include "core/ports/config_loader.h"
#include "core/ports/contract_document_loader.h"
#include "core/ports/contract_loader.h"
#include "core/ports/file_system.h"
#include "core/ports/python_postprocessor.h"
#include "core/ports/template_engine.h"

namespace tembro {

/// Turns a project's contracts into a generation plan: the generated tree, the
/// scaffold, the stale files and the compatibility verdict. Writes nothing.
class DiffService {
 public:
  DiffService(const ConfigLoaderPort& config_loader, const ContractLoaderPort& contract_loader,
              const ContractDocumentLoaderPort& document_loader, const TemplateEnginePort& renderer,
              const FileSystemPort& file_system, BaselineSources baselines,
              const PythonPostprocessorPort& postprocessor, std::optional<std::string> program_identity = std::nullopt)
      : config_loader_(config_loader),
        contract_loader_(contract_loader),
        document_loader_(document_loader),
        renderer_(renderer),
        file_system_(file_system),
        baselines_(baselines),
        postprocessor_(postprocessor),
        program_identity_(std::move(program_identity)) {}

  /// With `program_identity` (a text naming this build of the program), a
  /// run reuses what the record of the last apply shows cannot have changed,
  /// without rendering it, and a plan made for an apply carries the record it
  /// leaves. Plans are the same with and without a record.
  ///
  /// The plan for the (absolute) project directory. `scaffold`, when given,
  /// overrides the configured switch; `diff` passes no filters, `gen` does.
  /// Broken preconditions are thrown as InvalidValueError.
  GenerationPlan run(const std::filesystem::path& project_dir,
                     const std::optional<std::string>& compatibility_policy = std::nullopt,
                     const std::optional<std::string>& baseline_ref = std::nullopt,
                     std::optional<bool> scaffold = std::nullopt,
                     const std::optional<EndpointFilters>& endpoint_filters = std::nullopt) const;

  /// Decides, once a plan is complete, whether its changes are written: the
  /// writer of their texts, or none.
  using PlanApplier = std::function<ChangeTextWriter(const GenerationPlan& plan)>;

  /// The plan as `run` makes it, but holding no texts: every content is empty,
  /// each text dropped as soon as its change is decided. When `apply` returns
  /// a writer for the finished plan, the text of every ADD and UPDATE change
  /// goes to it in plan order; with formatting off those texts are rendered a
  /// second time rather than kept, so no run holds the generated tree at once.
  GenerationPlan run_without_texts(const std::filesystem::path& project_dir,
                                   const std::optional<std::string>& compatibility_policy,
                                   const std::optional<std::string>& baseline_ref, std::optional<bool> scaffold,
                                   const std::optional<EndpointFilters>& endpoint_filters,
                                   const PlanApplier& apply = {}) const;

 private:
  GenerationPlan make_plan(const std::filesystem::path& project_dir,
                           const std::optional<std::string>& compatibility_policy,
                           const std::optional<std::string>& baseline_ref, std::optional<bool> scaffold,
                           const std::optional<EndpointFilters>& endpoint_filters, bool keep_texts,
                           const PlanApplier* apply) const;

  const ConfigLoaderPort& config_loader_;
  const ContractLoaderPort& contract_loader_;
  const ContractDocumentLoaderPort& document_loader_;
  const TemplateEnginePort& renderer_;
  const FileSystemPort& file_system_;
  const BaselineSources baselines_;
  const PythonPostprocessorPort& postprocessor_;
  const std::optional<std::string> program_identity_;
};

}  // namespace tembro
