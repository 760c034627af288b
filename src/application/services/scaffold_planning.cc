/*
 * Decides where the integration scaffold may live and plans its files. The root is checked first,
 * against the project and the generated directory; planning then takes that root and drafts one
 * change per table entry. A file that exists is kept with its current content or stops the run,
 * depending on the write policy, and a missing one is rendered from its template. The drafts are
 * then finished with the Python postprocessor. Nothing here writes to disk: the results are
 * planned changes, and wrong settings surface as InvalidValueError.
 */
#include "application/services/scaffold_planning.h"

#include "application/services/template_rendering.h"
#include "core/models/errors.h"
#include "core/text/path_arithmetic.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

bool known_write_policy(const std::string& policy) {
  return policy == SCAFFOLD_CREATE_MISSING || policy == SCAFFOLD_SKIP_EXISTING || policy == SCAFFOLD_FAIL_ON_CONFLICT;
}

}  // namespace

// Containment works in one direction only, so both are asked: "out" against "out/app" must count
// as much as "out/app" against "out".
bool paths_overlap(const std::filesystem::path& a, const std::filesystem::path& b) {
  return is_path_within_root(a, b) || is_path_within_root(b, a);
}

std::filesystem::path resolve_scaffold_root(const FileSystemPort& file_system, const std::filesystem::path& project_dir,
                                            const std::filesystem::path& generated_dir,
                                            const std::string& raw_scaffold_dir) {
  // The checks below compare resolved paths, so both directories go through the port before the
  // first comparison.
  const std::filesystem::path project = file_system.resolve(project_dir);
  const std::filesystem::path generated = file_system.resolve(generated_dir);
  if (!is_path_within_root(generated, project)) {
    // The message shows the directory relative to the project: "/w/out" with the project "/w/app"
    // reads "../out".
    throw InvalidValueError("Invalid generator.generated_dir '" +
                            generated.lexically_relative(project).generic_string() +
                            "': path must stay inside project directory '" + project.string() + "'.");
  }
  // The trimmed text is used for the path, while the messages that quote the setting show it as it
  // was written.
  const std::string trimmed(trim(raw_scaffold_dir));
  if (trimmed.empty()) throw InvalidValueError("Invalid generator.scaffold_dir: must be a non-empty path.");
  // Joining with an absolute path drops the left side, so such a value has to be refused before
  // the join. Otherwise an absolute path that happens to lie inside the project would pass the
  // next check.
  if (std::filesystem::path(trimmed).is_absolute()) {
    throw InvalidValueError("Invalid generator.scaffold_dir '" + raw_scaffold_dir +
                            "': absolute paths are not allowed.");
  }
  // Resolving comes before the check so that a value such as "../other" is judged by where it
  // leads, not by its spelling.
  const std::filesystem::path scaffold_root = file_system.resolve(project / trimmed);
  if (!is_path_within_root(scaffold_root, project)) {
    throw InvalidValueError("Invalid generator.scaffold_dir '" + raw_scaffold_dir +
                            "': path must stay inside project directory '" + project.string() + "'.");
  }
  if (paths_overlap(generated, scaffold_root)) {
    throw InvalidValueError("Invalid generator paths: output contours must not overlap (generated_dir='" +
                            project_relative_text(generated, project) + "', scaffold_dir='" +
                            project_relative_text(scaffold_root, project) + "').");
  }
  return scaffold_root;
}

// Target i belongs to files[i]; draft_scaffold_changes relies on that when it pairs targets with
// templates by index.
std::vector<std::filesystem::path> scaffold_template_targets(const std::filesystem::path& scaffold_root,
                                                             std::span<const ScaffoldFile> files) {
  std::vector<std::filesystem::path> targets;
  targets.reserve(files.size());
  for (const auto& file : files) targets.push_back(scaffold_root / file.file_name);
  return targets;
}

TemplateContext scaffold_template_context(const std::vector<std::pair<std::string, std::string>>& auth_literals,
                                          const std::string& generated_package) {
  TemplateContext context;
  context.emplace_back("runtime_router_adapter", Value::text(std::string(SCAFFOLD_RUNTIME_ROUTER_ADAPTER)));
  // The literals are passed on as they are, with no quoting or check for repeated names here, so
  // the caller must supply finished Python text.
  for (const auto& [key, literal] : auth_literals) context.emplace_back(key, Value::text(literal));
  context.emplace_back("generated_package", Value::text(generated_package));
  return context;
}

std::string scaffold_conflict_message(const std::filesystem::path& target) {
  return "Invalid generator.scaffold_write_policy 'fail-on-conflict': scaffold target already exists: " +
         target.string();
}

void draft_scaffold_changes(DraftChanges& drafts, const FileSystemPort& file_system, const TemplateEnginePort& renderer,
                            const std::filesystem::path& scaffold_root, std::span<const ScaffoldFile> files,
                            const TemplateContext& context, const std::string& write_policy) {
  // The policy is checked before any file is looked at, so a mistyped one fails even when no
  // scaffold file exists yet. Past this point "create-missing" and "skip-existing" behave alike;
  // only "fail-on-conflict" is treated apart.
  if (!known_write_policy(write_policy)) {
    throw InvalidValueError("Invalid generator.scaffold_write_policy '" + write_policy +
                            "'. Expected one of: create-missing, skip-existing, fail-on-conflict.");
  }
  const auto targets = scaffold_template_targets(scaffold_root, files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::filesystem::path& target = targets[i];
    if (file_system.exists(target)) {
      if (write_policy == SCAFFOLD_FAIL_ON_CONFLICT) {
        // Drafts added for earlier files stay in the caller's object when this is thrown.
        throw InvalidValueError(scaffold_conflict_message(target));
      }
      // The scaffold belongs to the project once written: never re-rendered, never updated.
      drafts.add_decided(PlannedChange{target, file_system.read_text(target), CHANGE_SAME});
      continue;
    }
    // An unwanted target is still added, with empty text in place of the rendering. That saves the
    // template work while the sequence of drafts stays the same.
    drafts.add_rendered(target, drafts.wants(target)
                                    ? render_template(renderer, std::string(files[i].template_name), context)
                                    : std::string());
  }
}

std::vector<PlannedChange> planned_scaffold_changes(
    const FileSystemPort& file_system, const TemplateEnginePort& renderer, const PythonPostprocessorPort& postprocessor,
    const std::filesystem::path& project_dir, const std::filesystem::path& scaffold_root, PythonPostprocessMode mode,
    std::span<const ScaffoldFile> files, const TemplateContext& context, const std::string& write_policy) {
  DraftChanges drafts = collect_drafts([&](DraftChanges& out) {
    draft_scaffold_changes(out, file_system, renderer, scaffold_root, files, context, write_policy);
  });
  // Only missing files are drafted for rendering, so each becomes an addition.
  auto add = [](const std::filesystem::path& target, std::string content) {
    return PlannedChange{target, std::move(content), CHANGE_ADD};
  };
  // The finisher builds its changes through the callback above; existing files were already
  // decided as "SAME" while drafting.
  return finish_drafts(std::move(drafts), make_draft_finisher(postprocessor, project_dir, mode, add));
}

}  // namespace tembro
