#include "application/services/baseline_snapshot.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

#include "core/models/errors.h"
#include "core/models/python_text.h"
#include "core/parallel/in_parallel.h"
#include "core/rules/compatibility/structural_comparison.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/schema/schema_vocabulary.h"
#include "core/text/unicode.h"
#include "infrastructure/config/baseline_ref.h"
#include "infrastructure/output/json_reader.h"
#include "infrastructure/output/json_writer.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CONTRACT_SUFFIX = ".yaml";

BaselineLoad without_snapshot(std::string_view reason) { return {std::nullopt, std::string(reason), std::nullopt}; }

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

// One blob of a `git ls-tree -r -z` listing: "{mode} {type} {object}\t{path}".
struct TreeEntry {
  std::string object;
  std::string path;
};

// The blobs git lists, NUL-separated so that no name is quoted or split.
std::vector<TreeEntry> listed_blobs(const std::string& output) {
  std::vector<TreeEntry> entries;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\0', start);
    if (end == std::string::npos) end = output.size();
    const std::string_view line(output.data() + start, end - start);
    start = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    const std::string_view head = line.substr(0, tab);
    const std::size_t first = head.find(' ');
    const std::size_t second = first == std::string_view::npos ? first : head.find(' ', first + 1);
    if (second == std::string_view::npos || head.substr(first + 1, second - first - 1) != "blob") continue;
    entries.push_back({std::string(head.substr(second + 1)), std::string(line.substr(tab + 1))});
  }
  return entries;
}

// The contents `git cat-file --batch` printed for the objects asked, in order;
// absent when an object is missing or the output is cut short.
std::optional<std::vector<std::string>> batch_contents(const std::string& output, std::size_t expected) {
  std::vector<std::string> contents;
  contents.reserve(expected);
  std::size_t at = 0;
  while (contents.size() < expected) {
    const std::size_t line_end = output.find('\n', at);
    if (line_end == std::string::npos) return std::nullopt;
    const std::string_view header(output.data() + at, line_end - at);
    const std::size_t space = header.rfind(' ');
    if (space == std::string_view::npos || header.ends_with(" missing")) return std::nullopt;
    std::size_t size = 0;
    for (char c : header.substr(space + 1)) {
      if (c < '0' || c > '9') return std::nullopt;
      size = size * 10 + static_cast<std::size_t>(c - '0');
      if (size > output.size()) return std::nullopt;
    }
    at = line_end + 1;
    if (output.size() - at < size) return std::nullopt;
    contents.emplace_back(output, at, size);
    at += size + 1;  // the content is followed by a line feed
  }
  return contents;
}

// The path below `root` (both with forward slashes), or absent when it is not below it.
std::optional<std::string> path_below(const std::string& path, const std::string& root) {
  const fs::path relative = fs::path(path).lexically_normal().lexically_relative(fs::path(root));
  if (relative.empty() || *relative.begin() == ".." || *relative.begin() == ".") return std::nullopt;
  return relative.generic_string();
}

// The first error of the full contract check of one baseline document,
// "{message} at {location}"; absent when it has none.
std::optional<std::string> schema_problem(const ContractDocument& document) {
  for (const ValidationDiagnostic& finding : validate_contract_schema(document).diagnostics) {
    if (finding.severity == SEVERITY_ERROR) return finding.message + " at " + finding.location;
  }
  return std::nullopt;
}

// The first problem of the documents in their order, each checked on any core.
std::optional<std::string> first_schema_problem(const std::vector<ContractDocument>& documents) {
  std::vector<std::optional<std::string>> problems(documents.size());
  in_parallel(documents.size(), [&](std::size_t i) { problems[i] = schema_problem(documents[i]); });
  for (std::optional<std::string>& problem : problems) {
    if (problem) return std::move(problem);
  }
  return std::nullopt;
}

ContractDocument contract_document(const std::string& relpath, const Value& data) {
  ContractDocument document;
  document.source_path = relpath;
  document.contract_relpath = relpath;
  document.data = data;
  return document;
}

// Adds one baseline contract to the snapshot; the reason code when it is not one.
std::optional<std::string_view> add_contract(BaselineSnapshot& snapshot, CompatibilityContracts& contracts,
                                             const std::string& relpath, const Value& data,
                                             const BaselineOperationBuilder& build_operation,
                                             const BaselineFingerprint* contract_fingerprint) {
  if (!data.is_map()) return BASELINE_INVALID;
  try {
    Operation operation = build_operation(relpath, data);
    // A contract whose fingerprint cannot be computed (conflicting error
    // examples) is as unreadable as one that cannot be built.
    if (contract_fingerprint != nullptr) {
      snapshot.operations[operation.operation_id] = (*contract_fingerprint)(operation);
    }
    contracts.operations.push_back(std::move(operation));
  } catch (const InvalidValueError&) {
    return BASELINE_INVALID;
  }
  return std::nullopt;
}

ContractDocument model_document(const std::string& relpath, std::optional<Value> data, std::string parse_error) {
  ContractDocument document;
  document.source_path = relpath;
  document.contract_relpath = relpath;
  if (data.has_value()) {
    document.data = std::move(data);
  } else {
    document.parse_error = std::move(parse_error);
  }
  return document;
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
                                                                  std::uintmax_t max_baseline_cache_size_bytes,
                                                                  const BaselineOperationBuilder* build_operation,
                                                                  std::optional<std::string>* invalid_detail) {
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
  BaselineSnapshot snapshot{std::string(baseline_ref), {}, std::string(BASELINE_SOURCE_CACHE), nullptr};
  for (const auto& [key, value] : operations->entries()) {
    const std::string id(trim(python_str(key)));
    const std::string fingerprint(trim(python_str(value)));
    if (id.empty() || fingerprint.empty()) return std::nullopt;
    snapshot.operations[id] = fingerprint;
  }

  const Value* contract_documents = root.find("contracts");
  if (build_operation == nullptr || contract_documents == nullptr) return snapshot;
  const Value* model_documents = root.find("models");
  if (!contract_documents->is_map() || (model_documents != nullptr && !model_documents->is_map())) {
    return std::nullopt;
  }
  std::vector<ContractDocument> checked;
  for (const auto& [path, data] : contract_documents->entries()) {
    if (path.is_text() && data.is_map()) checked.push_back(contract_document(path.as_text(), data));
  }
  if (std::optional<std::string> problem = first_schema_problem(checked)) {
    // The contracts of the ref, as saved, do not pass the check: the baseline
    // itself is invalid, and git would show the same files.
    if (invalid_detail != nullptr) *invalid_detail = std::move(problem);
    return std::nullopt;
  }
  auto contracts = std::make_shared<CompatibilityContracts>();
  for (const auto& [path, data] : contract_documents->entries()) {
    if (!path.is_text() || add_contract(snapshot, *contracts, path.as_text(), data, *build_operation, nullptr)) {
      return std::nullopt;
    }
  }
  if (model_documents != nullptr) {
    for (const auto& [path, data] : model_documents->entries()) {
      if (!path.is_text()) return std::nullopt;
      contracts->shared_models.push_back(model_document(path.as_text(), data, std::string()));
    }
  }
  snapshot.contracts = std::move(contracts);
  return snapshot;
}

std::string baseline_cache_text(const BaselineSnapshot& snapshot, const BaselineDocuments& documents) {
  ValueEntries operations;
  operations.reserve(snapshot.operations.size());
  for (const auto& [id, fingerprint] : snapshot.operations)
    operations.emplace_back(Value::text(id), Value::text(fingerprint));
  auto by_path = [](const std::vector<std::pair<std::string, Value>>& files) {
    ValueEntries entries;
    entries.reserve(files.size());
    for (const auto& [path, data] : files) entries.emplace_back(Value::text(path), data);
    return Value::map(std::move(entries));
  };
  const Value root = Value::map({{Value::text("operations"), Value::map(std::move(operations))},
                                 {Value::text("contracts"), by_path(documents.contracts)},
                                 {Value::text("models"), by_path(documents.models)}});
  return to_json(root, JsonStyle::compact_sorted) + "\n";
}

std::optional<std::string> baseline_contracts_problem(const CompatibilityContracts& contracts) {
  if (std::optional<std::string> problem = first_schema_problem(contracts.shared_models)) return problem;
  return contract_reference_problem(contracts);
}

bool is_git_repository(const fs::path& project_dir, const GitCommandRunnerPort& git) {
  const std::optional<std::string> inside = git.run(project_dir, {"rev-parse", "--is-inside-work-tree"});
  return inside.has_value() && to_lower(trim(*inside)) == "true";
}

BaselineLoad load_baseline_snapshot_from_vcs(const fs::path& project_dir, const fs::path& contracts_dir,
                                             std::string_view baseline_ref, const GitCommandRunnerPort& git,
                                             const BaselineOperationBuilder& build_operation,
                                             const BaselineFingerprint& contract_fingerprint,
                                             const std::optional<fs::path>& shared_models_dir,
                                             BaselineDocuments* documents) {
  const std::optional<std::string> relative_dir = contracts_dir_from_project(project_dir, contracts_dir);
  if (!relative_dir.has_value()) return without_snapshot(BASELINE_INVALID);
  // Shared models outside the project are not part of what git can show.
  std::optional<std::string> models_dir;
  if (shared_models_dir.has_value()) models_dir = contracts_dir_from_project(project_dir, *shared_models_dir);
  const std::string ref(baseline_ref);

  // git lists paths relative to the working directory, which is the project
  // directory, wherever it lies in the repository.
  std::vector<std::string> listing_args = {"ls-tree", "-r", "-z", ref, "--", *relative_dir};
  if (models_dir.has_value()) listing_args.push_back(*models_dir);
  const std::optional<std::string> listing = git.run(project_dir, listing_args);
  if (!listing.has_value()) {
    return without_snapshot(is_git_repository(project_dir, git) ? BASELINE_MISSING : BASELINE_INVALID);
  }

  // Contracts first, then shared models; each file once, whichever directory
  // holds the other.
  struct Wanted {
    std::string relpath;
    bool contract = false;
  };
  std::vector<Wanted> wanted;
  std::string request;
  bool any_contract_entry = false;
  for (const TreeEntry& entry : listed_blobs(*listing)) {
    std::optional<std::string> relpath = path_below(entry.path, *relative_dir);
    const bool contract = relpath.has_value();
    any_contract_entry = any_contract_entry || contract;
    if (!contract && models_dir.has_value()) relpath = path_below(entry.path, *models_dir);
    if (!relpath.has_value() || !entry.path.ends_with(CONTRACT_SUFFIX)) continue;
    wanted.push_back({std::move(*relpath), contract});
    request += entry.object;
    request += '\n';
  }
  if (!any_contract_entry) return without_snapshot(BASELINE_MISSING);

  std::optional<std::vector<std::string>> contents;
  if (!wanted.empty()) {
    const std::optional<std::string> output = git.run_with_input(project_dir, {"cat-file", "--batch"}, request);
    if (output.has_value()) contents = batch_contents(*output, wanted.size());
    if (!contents.has_value()) return without_snapshot(BASELINE_MISSING);
  }

  BaselineSnapshot snapshot{ref, {}, std::string(BASELINE_SOURCE_VCS), nullptr};
  auto contracts = std::make_shared<CompatibilityContracts>();
  std::vector<ContractDocument> checked;  // the contracts, for the full check
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    std::string& content = (*contents)[i];
    const bool blank = trim(content).empty();
    const bool text = is_valid_utf8(content);
    if (!wanted[i].contract) {
      YamlParseResult parsed;
      if (text && !blank) parsed = parse_yaml_document(content);
      std::string error = !text ? "not UTF-8 text" : blank ? "empty file" : parsed.error.value_or("");
      if (documents != nullptr && parsed.value.has_value())
        documents->models.emplace_back(wanted[i].relpath, *parsed.value);
      contracts->shared_models.push_back(model_document(wanted[i].relpath, std::move(parsed.value), std::move(error)));
      continue;
    }
    if (blank) return without_snapshot(BASELINE_MISSING);
    if (!text) return without_snapshot(BASELINE_INVALID);
    const YamlParseResult parsed = parse_yaml_document(content);
    if (!parsed.value.has_value()) return without_snapshot(BASELINE_INVALID);
    ContractDocument document = contract_document(wanted[i].relpath, *parsed.value);
    if (add_contract(snapshot, *contracts, wanted[i].relpath, *parsed.value, build_operation, &contract_fingerprint)) {
      return {std::nullopt, std::string(BASELINE_INVALID), schema_problem(document)};
    }
    checked.push_back(std::move(document));
    if (documents != nullptr) documents->contracts.emplace_back(wanted[i].relpath, *parsed.value);
  }
  if (std::optional<std::string> problem = first_schema_problem(checked)) {
    return {std::nullopt, std::string(BASELINE_INVALID), std::move(problem)};
  }
  snapshot.contracts = std::move(contracts);
  return {std::move(snapshot), std::string(), std::nullopt};
}

BaselineLoad load_baseline_snapshot(const FileSystemPort& fs, const fs::path& project_dir,
                                    const fs::path& contracts_dir, const std::optional<std::string>& baseline_ref,
                                    std::string_view baseline_cache_relative_root,
                                    std::uintmax_t max_baseline_cache_size_bytes, const GitCommandRunnerPort& git,
                                    const BaselineOperationBuilder& build_operation,
                                    const BaselineFingerprint& contract_fingerprint,
                                    const std::optional<fs::path>& shared_models_dir) {
  if (!baseline_ref.has_value()) return without_snapshot(BASELINE_MISSING);
  BaselineLoad loaded;
  std::optional<std::string> cache_problem;
  if (std::optional<BaselineSnapshot> cached =
          load_baseline_snapshot_from_cache(fs, project_dir, *baseline_ref, baseline_cache_relative_root,
                                            max_baseline_cache_size_bytes, &build_operation, &cache_problem)) {
    loaded.snapshot = std::move(cached);
  } else if (cache_problem) {
    return {std::nullopt, std::string(BASELINE_INVALID), std::move(cache_problem)};
  } else {
    loaded = load_baseline_snapshot_from_vcs(project_dir, contracts_dir, *baseline_ref, git, build_operation,
                                             contract_fingerprint, shared_models_dir);
    if (loaded.snapshot.has_value()) loaded.reason.reset();
  }
  if (loaded.snapshot.has_value() && loaded.snapshot->contracts != nullptr) {
    if (std::optional<std::string> problem = baseline_contracts_problem(*loaded.snapshot->contracts)) {
      return {std::nullopt, std::string(BASELINE_INVALID), std::move(problem)};
    }
  }
  return loaded;
}

}  // namespace tembro
