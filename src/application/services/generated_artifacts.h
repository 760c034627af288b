#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/dto/generation_plan.h"
#include "application/services/draft_changes.h"
#include "application/services/generation_deps.h"
#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/python_postprocessor.h"
#include "core/ports/template_engine.h"
#include "core/rules/generation/transport.h"

namespace tembro {

/// Templates of the generated tree.
inline constexpr std::string_view OPERATION_MAP_TEMPLATE = "generated_operation_map.py.j2";
inline constexpr std::string_view OPENAPI_DOCS_TEMPLATE = "generated_openapi_docs.py.j2";
inline constexpr std::string_view ROUTER_TEMPLATE = "generated_router.py.j2";
inline constexpr std::string_view SCHEMA_TEMPLATE = "generated_schema.py.j2";
inline constexpr std::string_view RUNTIME_TEMPLATE = "generated_runtime.py.j2";
inline constexpr std::string_view SHARED_MODELS_TEMPLATE = "generated_shared_models.py.j2";

/// Package suffixes of the three markers of a domain, in plan order.
inline constexpr std::string_view PACKAGE_SUFFIXES[] = {"", "routes", "models"};

/// The text of an empty generated package: a docstring naming the package
/// ("billing" for the empty suffix, else "billing.routes"), a blank line and
/// an empty `__all__`.
std::string generated_package_init_content(std::string_view domain, std::string_view suffix);

/// Component name ("{namespace}.{name}") -> model, in document order, from the
/// shared-model documents of the shared models directory. Documents of other
/// contract types are skipped. A document that does not parse, is not a
/// mapping, lacks a name or a model mapping, has no namespace, or repeats a
/// component name stops the run (InvalidValueError).
Value build_openapi_components(const std::vector<ContractDocument>& shared_model_documents);

/// What the generated tree is built from, besides the functions of the service.
struct GeneratedArtifactsInput {
  std::filesystem::path generated_dir;
  /// The selected operations, ordered by operation id.
  const std::vector<Operation>* operations = nullptr;
  const DeprecatedOperations* deprecated_operations = nullptr;
  const TransportSegmentIndex* segment_index = nullptr;
  /// The result of build_openapi_components.
  Value openapi_components;
  bool include_extensions = true;
  /// Name -> Python literal text of the four authentication literals.
  std::vector<std::pair<std::string, std::string>> auth_literals;
  /// openapi.json as first built in this run, kept when `keep_openapi_json`
  /// says the tree is drafted again to be written: that drafting takes it
  /// rather than building the document again.
  mutable std::optional<std::string> openapi_json;
  bool keep_openapi_json = false;
};

// One function per template builds exactly what the template receives.
TemplateContext operation_map_context(const OperationRecords& operations,
                                      const std::shared_ptr<const ValueSequence>& registry_entries,
                                      const Value& route_modules);
TemplateContext openapi_docs_context(const std::shared_ptr<const ValueSequence>& registry_entries,
                                     bool include_extensions, const std::string& openapi_components_literal,
                                     const std::vector<std::pair<std::string, std::string>>& auth_literals);
TemplateContext router_context(const std::shared_ptr<const Operation>& operation, const Value& bridge_contract,
                               const Value& registry_entry, const Value& parameters);
TemplateContext schema_context(const Value& transport_model);
TemplateContext shared_models_context(const std::string& namespace_name, const Value& module);

/// Appends the drafts of the generated tree in plan order: operation_map.py,
/// openapi_docs.py, openapi.json, the runtime module, the shared-model
/// package (its marker, then a module per namespace in code-point order),
/// the package markers of each domain (code-point order),
/// then per operation its router and its request, response and error schema
/// modules. Registry entries are built once and shared by the first two.
void draft_generated_artifacts(DraftChanges& drafts, const DiffServiceGenerationDeps& deps,
                               const TemplateEnginePort& renderer, const GeneratedArtifactsInput& input);

/// Appends the changes of the generated tree to the plan: drafted, every text
/// formatted in `mode` in one batch, then each change type judged against the
/// disk, in plan order.
void extend_plan_with_generated_artifacts(const DiffServiceGenerationDeps& deps, GenerationPlan& plan,
                                          const std::filesystem::path& project_dir, const TemplateEnginePort& renderer,
                                          PythonPostprocessMode mode, const GeneratedArtifactsInput& input);

}  // namespace tembro
