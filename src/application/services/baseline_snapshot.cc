#include "application/services/baseline_snapshot.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/text/unicode.h"
#include "infrastructure/config/baseline_ref.h"
#include "infrastructure/output/json_reader.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CONTRACT_SUFFIX = ".yaml";

BaselineLoad without_snapshot(std::string_view reason) { return {std::nullopt, std::string(reason)}; }

// The directory as git should see it from the project directory, with forward
// slashes; absent when it does not lie within the project.
std::optional<std::string> contracts_dir_from_project(const fs::path& project_dir, const fs::path& contracts_dir) {
  const fs::path root = project_dir.lexically_normal();
  const fs::path dir = (contracts_dir.is_absolute() ? contracts_dir : project_dir / contracts_dir).lexically_normal();
  const fs::path relative = dir.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") return std::nullopt;
  std::string text = relative.generic_string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The names git lists, NUL-separated so that no name is quoted or split.
std::vector<std::string> listed_names(const std::string& output) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) names.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

}  // namespace

ResolvedBaselineRef resolve_baseline_ref(const std::optional<std::string>& baseline_ref,
                                         const std::optional<std::string>& release_state_baseline_ref) {
  if (baseline_ref.has_value()) {
    try {
      return {validate_baseline_ref(*baseline_ref), std::string(BASELINE_REF_SOURCE_CLI)};
    } catch (const InvalidValueError& error) {
      throw InvalidValueError(std::string("Invalid baseline_ref override: ") + error.what());
    }
  }
  if (release_state_baseline_ref.has_value()) {
    try {
      return {validate_baseline_ref(*release_state_baseline_ref), std::string(BASELINE_REF_SOURCE_RELEASE_STATE)};
    } catch (const InvalidValueError& error) {
      throw InvalidValueError(std::string("Invalid release-state baseline_ref: ") + error.what());
    }
  }
  return {};
}

std::string safe_baseline_ref(std::string_view baseline_ref) {
  std::string safe;
  safe.reserve(baseline_ref.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(baseline_ref.data());
  const auto length = static_cast<std::int32_t>(baseline_ref.size());
  std::int32_t offset = 0;
  while (offset < length) {
    const std::int32_t start = offset;
    UChar32 c = 0;
    U8_NEXT(bytes, offset, length, c);
    if (c == '-' || c == '.' || c == '_' || (c >= 0 && u_isalnum(c))) {
      safe.append(baseline_ref.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
    } else {
      safe += '_';
    }
  }
  return safe;
}

fs::path baseline_cache_file(const fs::path& project_dir, std::string_view baseline_ref,
                             std::string_view baseline_cache_relative_root) {
  return project_dir / std::string(baseline_cache_relative_root) / (safe_baseline_ref(baseline_ref) + ".json");
}

std::optional<BaselineSnapshot> load_baseline_snapshot_from_cache(const FileSystemPort& fs, const fs::path& project_dir,
                                                                  std::string_view baseline_ref,
                                                                  std::string_view baseline_cache_relative_root,
                                                                  std::uintmax_t max_baseline_cache_size_bytes) {
  const fs::path file = baseline_cache_file(project_dir, baseline_ref, baseline_cache_relative_root);
  // Any problem with the cache sends the caller to git, without a word. Only a
  // regular file is read: a link to a device or a pipe would never end.
  Value root;
  try {
    if (!fs.is_file(file) || fs.file_size(file) > max_baseline_cache_size_bytes) return std::nullopt;
    root = parse_json(fs.read_text(file));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Value* operations = root.is_map() ? root.find("operations") : nullptr;
  if (operations == nullptr || !operations->is_map()) return std::nullopt;
  BaselineSnapshot snapshot{std::string(baseline_ref), {}, std::string(BASELINE_SOURCE_CACHE)};
  for (const auto& [key, value] : operations->entries()) {
    const std::string id(trim(python_str(key)));
    const std::string fingerprint(trim(python_str(value)));
    if (id.empty() || fingerprint.empty()) return std::nullopt;
    snapshot.operations[id] = fingerprint;
  }
  return snapshot;
}

bool is_git_repository(const fs::path& project_dir, const GitCommandRunnerPort& git) {
  const std::optional<std::string> inside = git.run(project_dir, {"rev-parse", "--is-inside-work-tree"});
  return inside.has_value() && to_lower(trim(*inside)) == "true";
}

BaselineLoad load_baseline_snapshot_from_vcs(const fs::path& project_dir, const fs::path& contracts_dir,
                                             std::string_view baseline_ref, const GitCommandRunnerPort& git,
                                             const BaselineOperationBuilder& build_operation,
                                             const BaselineFingerprint& contract_fingerprint) {
  const std::optional<std::string> relative_dir = contracts_dir_from_project(project_dir, contracts_dir);
  if (!relative_dir.has_value()) return without_snapshot(BASELINE_INVALID);
  const std::string ref(baseline_ref);

  // git lists paths relative to the working directory, which is the project
  // directory, wherever it lies in the repository.
  const std::optional<std::string> listing =
      git.run(project_dir, {"ls-tree", "-r", "--name-only", "-z", ref, "--", *relative_dir});
  if (!listing.has_value()) {
    return without_snapshot(is_git_repository(project_dir, git) ? BASELINE_MISSING : BASELINE_INVALID);
  }

  const fs::path contracts_root(*relative_dir);
  BaselineSnapshot snapshot{ref, {}, std::string(BASELINE_SOURCE_VCS)};
  for (const std::string& name : listed_names(*listing)) {
    if (!name.ends_with(CONTRACT_SUFFIX)) continue;
    // "./" makes git resolve the path from the working directory rather than
    // from the top of the repository.
    std::optional<std::string> content;
    try {
      content = git.run(project_dir, {"show", ref + ":./" + name});
    } catch (const InvalidValueError&) {
      return without_snapshot(BASELINE_INVALID);  // not text at all
    }
    if (!content.has_value()) return without_snapshot(BASELINE_MISSING);

    const YamlParseResult parsed = parse_yaml_document(*content);
    if (!parsed.value.has_value() || !parsed.value->is_map()) return without_snapshot(BASELINE_INVALID);
    const fs::path relpath = fs::path(name).lexically_normal().lexically_relative(contracts_root);
    if (relpath.empty() || *relpath.begin() == ".." || *relpath.begin() == ".") {
      return without_snapshot(BASELINE_INVALID);
    }
    try {
      const Operation operation = build_operation(relpath.generic_string(), *parsed.value);
      // A contract whose fingerprint cannot be computed (conflicting error
      // examples) is as unreadable as one that cannot be built.
      snapshot.operations[operation.operation_id] = contract_fingerprint(operation);
    } catch (const InvalidValueError&) {
      return without_snapshot(BASELINE_INVALID);
    }
  }
  return {std::move(snapshot), std::string()};
}

BaselineLoad load_baseline_snapshot(const FileSystemPort& fs, const fs::path& project_dir,
                                    const fs::path& contracts_dir, const std::optional<std::string>& baseline_ref,
                                    std::string_view baseline_cache_relative_root,
                                    std::uintmax_t max_baseline_cache_size_bytes, const GitCommandRunnerPort& git,
                                    const BaselineOperationBuilder& build_operation,
                                    const BaselineFingerprint& contract_fingerprint) {
  if (!baseline_ref.has_value()) return without_snapshot(BASELINE_MISSING);
  if (std::optional<BaselineSnapshot> cached = load_baseline_snapshot_from_cache(
          fs, project_dir, *baseline_ref, baseline_cache_relative_root, max_baseline_cache_size_bytes)) {
    return {std::move(cached), std::nullopt};
  }
  BaselineLoad loaded = load_baseline_snapshot_from_vcs(project_dir, contracts_dir, *baseline_ref, git, build_operation,
                                                        contract_fingerprint);
  if (loaded.snapshot.has_value()) loaded.reason.reset();
  return loaded;
}

}  // namespace tembro
