#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/services/baseline_operation.h"
#include "core/models/baseline_snapshot.h"
#include "core/models/contract.h"
#include "core/models/value.h"
#include "core/ports/file_system.h"
#include "core/ports/git_command_runner.h"

namespace tembro {

/// Baseline cache files live here, relative to the project directory, one per ref.
inline constexpr std::string_view TEMBRO_BASELINE_CACHE_RELATIVE_ROOT = ".tembro/cache/baseline";
/// Cache files larger than this (a hundred million bytes) are not read. A file
/// holding the contracts of ten thousand operations takes some tens of millions.
inline constexpr std::uintmax_t MAX_BASELINE_CACHE_SIZE_BYTES = 100'000'000;

/// Builds the operation of one baseline contract from its path relative to the
/// contracts directory and its raw mapping; throws InvalidValueError when it cannot.
using BaselineOperationBuilder = std::function<Operation(std::string_view contract_relpath, const Value& data)>;
/// The compatibility fingerprint of an operation; may throw InvalidValueError.
using BaselineFingerprint = std::function<std::string(const Operation&)>;

/// The baseline ref and who named it (BASELINE_REF_SOURCE_CLI or
/// BASELINE_REF_SOURCE_RELEASE_STATE); both absent when neither is given.
struct ResolvedBaselineRef {
  std::optional<std::string> ref;
  std::optional<std::string> source;
};

/// The override wins over the release state's ref. Each is validated;
/// InvalidValueError "Invalid baseline_ref override: {reason}" or "Invalid
/// release-state baseline_ref: {reason}".
ResolvedBaselineRef resolve_baseline_ref(const std::optional<std::string>& baseline_ref,
                                         const std::optional<std::string>& release_state_baseline_ref);

/// Exactly one of the two is present (from load_baseline_snapshot; the git path
/// alone leaves `reason` empty rather than absent when it built a snapshot).
struct BaselineLoad {
  std::optional<BaselineSnapshot> snapshot;
  std::optional<std::string> reason;  // BASELINE_MISSING or BASELINE_INVALID
  /// What exactly is wrong, when the loader can say (a dangling reference, a cycle).
  std::optional<std::string> detail;
};

/// The ref with every character other than a letter, digit, "-", "." or "_"
/// (of any script) replaced by "_"; such refs may share one cache file.
std::string safe_baseline_ref(std::string_view baseline_ref);

/// {project_dir}/{cache_relative_root}/{safe ref}.json
std::filesystem::path baseline_cache_file(const std::filesystem::path& project_dir, std::string_view baseline_ref,
                                          std::string_view baseline_cache_relative_root);

/// The snapshot held by the cache file of the ref, or absent, silently, when the
/// file is missing, larger than the limit, unreadable, not JSON, not an object
/// with an "operations" object, or holds an entry whose key or value is blank.
/// Values that are not texts are kept in their text form (never a real fingerprint).
/// With a builder, the optional "contracts" (contract path to document) and
/// "models" (shared model path to document) become the snapshot's contracts; a
/// file whose contracts are of the wrong kind or cannot be built is ignored too.
/// A contract that fails the full contract check gives no snapshot either, and
/// `invalid_detail`, when given, receives what is wrong with it.
std::optional<BaselineSnapshot> load_baseline_snapshot_from_cache(
    const FileSystemPort& fs, const std::filesystem::path& project_dir, std::string_view baseline_ref,
    std::string_view baseline_cache_relative_root, std::uintmax_t max_baseline_cache_size_bytes,
    const BaselineOperationBuilder* build_operation = nullptr, std::optional<std::string>* invalid_detail = nullptr);

/// The documents a baseline is made of, by path: contracts relative to the
/// contracts directory, shared models relative to the shared models directory.
struct BaselineDocuments {
  std::vector<std::pair<std::string, Value>> contracts;
  std::vector<std::pair<std::string, Value>> models;
};

/// The cache file form of a baseline: "operations" (id to fingerprint),
/// "contracts" and "models" (path to document), as one JSON text.
std::string baseline_cache_text(const BaselineSnapshot& snapshot, const BaselineDocuments& documents);

/// What makes baseline contracts unusable besides a contract failing its own
/// check: a shared model failing the full contract check, a reference that
/// resolves to no model, or a reference cycle; "{message} at {location}".
std::optional<std::string> baseline_contracts_problem(const CompatibilityContracts& contracts);

/// Whether the project directory lies inside a git work tree.
bool is_git_repository(const std::filesystem::path& project_dir, const GitCommandRunnerPort& git);

/// The snapshot of the `.yaml` contracts below `contracts_dir` and the `.yaml`
/// shared models below `shared_models_dir` at the ref, all read through one
/// `git cat-file --batch`, or absent with its reason. Works for a project
/// anywhere inside its repository: paths are given to git relative to the
/// project directory. `documents`, when given, receives what was read.
BaselineLoad load_baseline_snapshot_from_vcs(
    const std::filesystem::path& project_dir, const std::filesystem::path& contracts_dir, std::string_view baseline_ref,
    const GitCommandRunnerPort& git, const BaselineOperationBuilder& build_operation,
    const BaselineFingerprint& contract_fingerprint,
    const std::optional<std::filesystem::path>& shared_models_dir = std::nullopt,
    BaselineDocuments* documents = nullptr);

/// No ref: BASELINE_MISSING. Otherwise the cache file of the ref when it gives a
/// snapshot (git is then not run), else the git path. A baseline whose
/// contracts or shared models fail the full contract check, or hold a
/// reference that resolves to no model, or a reference cycle, is
/// BASELINE_INVALID with the first problem as detail.
BaselineLoad load_baseline_snapshot(const FileSystemPort& fs, const std::filesystem::path& project_dir,
                                    const std::filesystem::path& contracts_dir,
                                    const std::optional<std::string>& baseline_ref,
                                    std::string_view baseline_cache_relative_root,
                                    std::uintmax_t max_baseline_cache_size_bytes, const GitCommandRunnerPort& git,
                                    const BaselineOperationBuilder& build_operation,
                                    const BaselineFingerprint& contract_fingerprint,
                                    const std::optional<std::filesystem::path>& shared_models_dir = std::nullopt);

}  // namespace tembro
