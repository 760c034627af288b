#pragma once

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/dto/generation_plan.h"
#include "application/services/draft_changes.h"
#include "core/ports/file_system.h"
#include "core/ports/python_postprocessor.h"
#include "core/ports/template_engine.h"

namespace tembro {

/// One file of the integration scaffold and the template that renders it.
struct ScaffoldFile {
  std::string_view file_name;
  std::string_view template_name;
};

/// The scaffold, in plan order, relative to the scaffold root.
inline constexpr std::array<ScaffoldFile, 4> SCAFFOLD_FILES = {{
    {"handler_registry.py", "integration_handler_registry.py.j2"},
    {"router_factory.py", "integration_router_factory.py.j2"},
    {"auth_registry.py", "integration_auth_registry.py.j2"},
    {"error_mapper.py", "integration_error_mapper.py.j2"},
}};

/// The router adapter every scaffold template is told about.
inline constexpr std::string_view SCAFFOLD_RUNTIME_ROUTER_ADAPTER = "fastapi-apirouter";

/// Values of `generator.scaffold_write_policy`.
inline constexpr std::string_view SCAFFOLD_CREATE_MISSING = "create-missing";
inline constexpr std::string_view SCAFFOLD_SKIP_EXISTING = "skip-existing";
inline constexpr std::string_view SCAFFOLD_FAIL_ON_CONFLICT = "fail-on-conflict";

/// True when either path lies in the other, judged on the paths as given;
/// equal paths overlap.
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b);

/// The absolute, resolved scaffold directory for the raw `generator.scaffold_dir`.
/// Fails (InvalidValueError) when the generated directory leaves the project,
/// the scaffold directory is blank, absolute or leaves the project, or the two
/// directories overlap. Checked on every run, scaffolding on or off.
std::filesystem::path resolve_scaffold_root(const FileSystemPort& file_system, const std::filesystem::path& project_dir,
                                            const std::filesystem::path& generated_dir,
                                            const std::string& raw_scaffold_dir);

/// The scaffold root joined with each file name, in table order.
std::vector<std::filesystem::path> scaffold_template_targets(const std::filesystem::path& scaffold_root,
                                                             std::span<const ScaffoldFile> files);

/// What every scaffold template receives: the router adapter and the
/// authentication literals (name -> Python literal text), and the name of the
/// package the generated tree is imported as.
TemplateContext scaffold_template_context(const std::vector<std::pair<std::string, std::string>>& auth_literals,
                                          const std::string& generated_package);

/// What "fail-on-conflict" says of a scaffold file that already exists.
std::string scaffold_conflict_message(const std::filesystem::path& target);

/// Appends one draft per scaffold file, in table order: an existing file as a
/// decided "SAME" change with its current content (its template is not
/// rendered), a missing one as its rendered template. Fails for an unknown
/// write policy, and under "fail-on-conflict" at the first file that exists.
void draft_scaffold_changes(DraftChanges& drafts, const FileSystemPort& file_system, const TemplateEnginePort& renderer,
                            const std::filesystem::path& scaffold_root, std::span<const ScaffoldFile> files,
                            const TemplateContext& context, const std::string& write_policy);

/// The scaffold changes on their own: the drafts above, each missing file's
/// text formatted in `mode` and planned as "ADD".
std::vector<PlannedChange> planned_scaffold_changes(
    const FileSystemPort& file_system, const TemplateEnginePort& renderer, const PythonPostprocessorPort& postprocessor,
    const std::filesystem::path& project_dir, const std::filesystem::path& scaffold_root, PythonPostprocessMode mode,
    std::span<const ScaffoldFile> files, const TemplateContext& context, const std::string& write_policy);

}  // namespace tembro
