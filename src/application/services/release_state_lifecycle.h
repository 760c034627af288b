#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/models/value.h"
#include "core/ports/config_loader.h"
#include "core/ports/file_system.h"
#include "core/ports/git_command_runner.h"

namespace tembro {

// The release-state file as `gen` keeps it while applying changes.
//
// Use from the generate service, in apply mode only:
//   1. resolve_apply_baseline_diagnostic before anything is written; a code
//      stops the apply ("config.baseline-invalid" / "config.baseline-missing").
//   2. Write and remove the planned files.
//   3. existed = has_configured_release_state(...);
//      snapshot = snapshot_release_state(...);
//   4. auto_create_release_state_if_missing, sync_release_state_baseline_ref,
//      bump_release_number_if_needed(..., at least one path written or removed,
//      existed), in this order. Any of them may throw
//      std::filesystem::filesystem_error when the file cannot be written; then
//      call restore_release_state_snapshot(fs, snapshot) and report
//      "config.release-state-apply-failed".
//
// Every step loads the configuration afresh through the loader (whose errors
// are not handled here) and reads the file afresh, so each step sees what the
// previous one wrote. Read failures, bytes that are not UTF-8 and JSON parse
// failures of the file are never errors here: the step does nothing. Only the
// keys `release_number` and `baseline_ref` are ever changed; every other key
// keeps its value and position. Every write is the port's write_text, which
// replaces the whole file at once (a temporary file beside it, then a rename).
//
// `baseline_ref` is always the command-line override, absent when none was given.

inline constexpr std::string_view APPLY_BASELINE_INVALID_CODE = "config.baseline-invalid";
inline constexpr std::string_view APPLY_BASELINE_MISSING_CODE = "config.baseline-missing";
inline constexpr std::string_view RELEASE_STATE_APPLY_FAILED_CODE = "config.release-state-apply-failed";

/// The file as it was before the release-state steps, to put back on failure.
struct ReleaseStateSnapshot {
  /// Absent when the configured path is not usable (absolute, or outside the project).
  std::optional<std::filesystem::path> path;
  bool existed = false;
  /// Absent when the file did not exist or could not be read.
  std::optional<std::string> text;
};

/// The configured path joined to the project directory and resolved (links and
/// ".." followed), when it is relative and stays within the resolved project
/// directory; otherwise absent, and every step below does nothing.
std::optional<std::filesystem::path> resolve_release_state_path(const FileSystemPort& fs,
                                                                const std::filesystem::path& project_dir,
                                                                std::string_view raw_path);

/// The full id of the current commit (`git rev-parse --verify HEAD`); absent
/// outside a repository, without commits, or without git.
std::optional<std::string> current_commit(const std::filesystem::path& project_dir, const GitCommandRunnerPort& git);

/// Absent when the apply may go on: a valid override, else a valid stored
/// `baseline_ref`, else a current commit that is a valid ref. Otherwise
/// `baseline_invalid_code` when the override, the file or the commit id is
/// unusable, and `baseline_missing_code` when there is simply no baseline.
std::optional<std::string> resolve_apply_baseline_diagnostic(
    const ConfigLoaderPort& config_loader, const FileSystemPort& fs, const std::filesystem::path& project_dir,
    const std::optional<std::string>& baseline_ref, std::string_view baseline_invalid_code,
    std::string_view baseline_missing_code, const GitCommandRunnerPort& git);

/// Whether the resolved release-state file exists.
bool has_configured_release_state(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                  const std::filesystem::path& project_dir);

ReleaseStateSnapshot snapshot_release_state(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                            const std::filesystem::path& project_dir);

/// Puts the file back as the snapshot found it: deletes a file that did not
/// exist before, writes back the known text of one that did. Never throws; a
/// failure leaves things as they are.
void restore_release_state_snapshot(const FileSystemPort& fs, const ReleaseStateSnapshot& snapshot) noexcept;

/// The override when given (absent when it is invalid), else the stored ref when
/// it is a valid text, else the current commit when it is a valid ref.
std::optional<std::string> resolve_baseline_ref_for_release_state_sync(
    const std::filesystem::path& project_dir, const std::optional<std::string>& baseline_ref,
    const std::optional<Value>& release_state_baseline_ref, const GitCommandRunnerPort& git);

/// As for synchronising, with no stored ref.
std::optional<std::string> resolve_baseline_ref_for_release_state_bootstrap(
    const std::filesystem::path& project_dir, const std::optional<std::string>& baseline_ref,
    const GitCommandRunnerPort& git);

/// Creates {"release_number": 1, "baseline_ref": ref} when the file is missing
/// and a ref can be had; otherwise does nothing.
void auto_create_release_state_if_missing(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                          const std::filesystem::path& project_dir,
                                          const std::optional<std::string>& baseline_ref,
                                          const GitCommandRunnerPort& git);

/// Points `baseline_ref` at a different override, or at the current commit when
/// the stored ref is missing or invalid; a valid stored ref is never moved
/// forward by itself. A missing `baseline_ref` key is added at the end.
void sync_release_state_baseline_ref(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const std::filesystem::path& project_dir,
                                     const std::optional<std::string>& baseline_ref, const GitCommandRunnerPort& git);

/// Raises `release_number` by one when changes were applied and the file
/// existed before the release-state steps began, provided it holds an integer
/// of at least 1 (not a boolean). A file created by this apply keeps 1.
void bump_release_number_if_needed(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                   const std::filesystem::path& project_dir, bool has_applied_changes,
                                   bool release_state_existed_before_apply);

// A raise that an apply owes. Before any generated file is written, an apply
// that will count up notes the release number as it stands, beside the file
// (".{file name}.pending"); the note goes once the release-state steps are
// done. A run killed in between leaves the note behind, and the next apply
// pays the raise even when it finds nothing left to change. A note whose number
// the file no longer holds is stale: the raise was made.

/// The note's path for a release-state file.
std::filesystem::path pending_increment_path(const std::filesystem::path& release_state_path);

/// Notes the current release number; nothing when the file is missing or holds
/// no release number of at least 1. Write failures reach the caller.
void record_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                      const std::filesystem::path& project_dir);

/// True when a note holds the number the file still holds.
bool has_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                   const std::filesystem::path& project_dir);

/// Deletes the note, if any. Never throws.
void clear_pending_release_increment(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const std::filesystem::path& project_dir) noexcept;

/// Deletes the temporary files of the release-state file that killed runs left
/// beside it. Never throws.
void sweep_release_state_temporaries(const ConfigLoaderPort& config_loader, const FileSystemPort& fs,
                                     const std::filesystem::path& project_dir) noexcept;

}  // namespace tembro
