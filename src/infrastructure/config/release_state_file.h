#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/models/config.h"
#include "core/models/release_state.h"
#include "core/models/value.h"
#include "core/ports/file_system.h"
#include "core/rules/baseline/release_state_text.h"

namespace tembro {

/// Files above this size are refused before they are parsed.
inline constexpr std::uintmax_t MAX_RELEASE_STATE_FILE_SIZE_BYTES = 1048576;
/// The configuration key that names the file, as boundary errors report it.
inline constexpr std::string_view RELEASE_STATE_FILE_KEY_PATH = "evolution.release_state_file";

/// The configured release-state path resolved inside the project (links and
/// ".." resolved as far as the path exists). An absolute raw path, or one that
/// leads out of the project, throws InvalidValueError with the path-boundary
/// message for RELEASE_STATE_FILE_KEY_PATH.
std::filesystem::path resolve_release_state_file(const std::filesystem::path& project_dir, std::string_view raw_path);

/// The record checked from the text of the file at `path` (which only names the
/// file in messages). Throws InvalidValueError with:
/// "Invalid release state JSON '{path}': {parser message}";
/// "Invalid release state '{path}': expected a JSON object";
/// the legacy-key or type-mismatch payload (release_state_error_payload);
/// the configuration error text for every failed check of the record.
ReleaseState parse_release_state(const std::filesystem::path& path, std::string_view text);

/// The release state of the project as its configuration places it: the path
/// rule above, then "Release state file not found: {path}", "Release state file
/// '{path}' exceeds max size 1048576 bytes", a TextDecodeError for bytes that
/// are not UTF-8, then parse_release_state. A directory at the path or a file
/// the system refuses to read throws std::filesystem::filesystem_error.
ReleaseState load_release_state_file(const FileSystemPort& file_system, const std::filesystem::path& project_dir,
                                     const TembroConfig& config);

/// One line of compact sorted JSON {"code", "context", "message"}: the message
/// of the errors a script may want to tell apart.
std::string release_state_error_payload(std::string_view code, std::string_view message, const Value& context);

}  // namespace tembro
