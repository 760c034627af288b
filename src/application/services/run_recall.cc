/*
 * Turns everything a run would read into one SHA-256 digest and uses it to look up or store that
 * run's output. `key` loads the configuration, stamps the tool directory and the configured paths
 * outside it, and adds the identity of the formatter. `recall` and `remember` then work on the
 * file named in that key, so both need a key made first. Failures caught here cost only the
 * recall: they come back as an absent result or an unsaved run.
 */
#include "application/services/run_recall.h"

#include <exception>
#include <utility>
#include <vector>

#include "application/dto/resolved_paths.h"
#include "application/services/generation_record.h"
#include "application/services/release_state_lifecycle.h"
#include "application/services/scaffold_planning.h"
#include "core/text/field_text.h"
#include "core/text/sha256.h"

namespace tembro {
namespace {

// Goes into the digest first, so changing this text makes every key made with the old one
// unreachable.
constexpr std::string_view FORMAT = "tembro run recall key 1";

// Compares the paths as text, without following links. For dir `/p/t`, `/p/t/a` gives `a` and
// `/p/t` itself gives `.`, both within; `/p/x` gives `../x`, which is not.
bool within(const std::filesystem::path& dir, const std::filesystem::path& path) {
  const std::filesystem::path relative = path.lexically_normal().lexically_relative(dir.lexically_normal());
  return !relative.empty() && *relative.begin() != "..";
}

}  // namespace

std::optional<RunRecallKey> RunRecallService::key(const std::filesystem::path& project_dir, std::string_view program,
                                                  std::string_view invocation, std::int64_t now_ns) const {
  try {
    const TembroConfig config = config_loader_.load(project_dir);
    const ResolvedPaths paths = resolve_paths(project_dir, config);
    const std::optional<PythonPostprocessMode> mode = parse_python_postprocess_mode(config.generator.postprocess);
    if (!mode) return std::nullopt;
    const std::filesystem::path scaffold_root =
        resolve_scaffold_root(file_system_, project_dir, paths.generated_dir_path, config.generator.scaffold_dir);

    // Every field with its length, so that no two runs' inputs read alike.
    std::string text;
    for (std::string_view field : {FORMAT, program, invocation, std::string_view(project_dir.native())}) {
      append_field(text, field);
    }
    // A run begun at 5'000'000'000 ns passes 4'000'000'000 as the limit from which a change counts
    // as recent.
    const std::int64_t recent_since = now_ns - RECENT_CHANGE_NS;
    // The root's path is added beside its stamp, so equal trees at different places still give
    // different keys. False means no stamp could be had, and the caller must then give up the key.
    const auto stamp = [&](const std::filesystem::path& root, const std::vector<std::string>& skipped) {
      const std::optional<std::string> stamped = file_system_.stamp_tree(root, skipped, recent_since);
      if (!stamped) return false;
      append_field(text, root.native());
      append_field(text, *stamped);
      return true;
    };
    // The tool directory holds the configuration, the contracts, the
    // templates, the release state, the saved baselines and, unless moved,
    // the generated tree; the generation record only spares work.
    if (!stamp(paths.tembro_dir, {std::string(GENERATION_RECORD_DIR)})) return std::nullopt;
    // Any of these may be configured to lie outside the tool directory. Those inside it were
    // covered by the stamp above and are passed over in the loop below.
    std::vector<std::filesystem::path> elsewhere = {paths.config_path, paths.contracts_dir, paths.shared_models_dir,
                                                    paths.templates_dir, paths.generated_dir_path};
    for (const auto& target : scaffold_template_targets(scaffold_root, SCAFFOLD_FILES)) elsewhere.push_back(target);
    if (const auto state = resolve_release_state_path(file_system_, project_dir, config.evolution.release_state_file)) {
      elsewhere.push_back(*state);
      // The note of an owed raise can change what a run finds, so it counts as an input like the
      // release state itself.
      elsewhere.push_back(pending_increment_path(*state));
    }
    for (const auto& path : elsewhere) {
      if (!within(paths.tembro_dir, path) && !stamp(path, {})) return std::nullopt;
    }

    if (*mode == PythonPostprocessMode::None) {
      append_field(text, "none");
    } else {
      // The formatter is asked once for each directory that receives generated or scaffold files,
      // as its identity may depend on where the target lies.
      for (const auto& directory : {paths.generated_dir_path, scaffold_root}) {
        const std::optional<std::string> formatting = postprocessor_.formatting_identity(project_dir, directory, *mode);
        if (!formatting) return std::nullopt;
        append_field(text, *formatting);
      }
    }
    return RunRecallKey{sha256_hex(text),
                        paths.tembro_dir / std::string(GENERATION_RECORD_DIR) / std::string(RUN_RECALL_FILE)};
  } catch (const std::exception&) {
    // Whatever stops the key stops the run too, and the run says why.
    return std::nullopt;
  }
}

std::optional<RecalledRun> RunRecallService::recall(const RunRecallKey& key) const {
  try {
    const std::optional<std::string> text = file_system_.read_text_if_present(key.file);
    if (!text) return std::nullopt;
    // A damaged file parses to an empty list, so it ends as an ordinary miss.
    for (RecalledRun& run : parse_recalled_runs(*text)) {
      if (run.key == key.digest) return std::move(run);
    }
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

void RunRecallService::remember(const RunRecallKey& key, RecalledRun run) const {
  if (run.out.size() + run.err.size() > MAX_RECALLED_OUTPUT_BYTES) return;
  run.key = key.digest;
  try {
    const std::filesystem::path& path = key.file;
    // The file lies two levels below the tool directory, which makes that directory the boundary
    // handed to the writer.
    const std::filesystem::path boundary = path.parent_path().parent_path();
    std::vector<RecalledRun> runs;
    if (const std::optional<std::string> text = file_system_.read_text_if_present(path)) {
      runs = parse_recalled_runs(*text);
    }
    // The pattern `*` makes git ignore everything in the record's directory, this file included.
    writer_.create(boundary, path.parent_path() / ".gitignore", "*\n");
    writer_.write(boundary, path, recalled_runs_text(with_recalled_run(std::move(runs), std::move(run))));
  } catch (const std::exception&) {
  }
}

}  // namespace tembro
