#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

namespace tembro {

/// The name a write gives its temporary file beside `target` before renaming
/// it over the target: ".{file name}.tmp-{process id}-{serial}".
std::filesystem::path temporary_sibling(const std::filesystem::path& target, pid_t owner, unsigned serial);

/// The process that made a temporary file of that form, or absent for any
/// other name.
std::optional<pid_t> temporary_file_owner(std::string_view file_name);

/// Deletes the temporary files in `dir` (not below it) whose process is no
/// longer running: a write that was killed before its
/// rename leaves one behind, and nothing else will ever rename or remove it.
/// Only regular files are touched; a directory that cannot be read and a file
/// that cannot be deleted are left as they are. With `target_name`, only the
/// temporary files of writes to that file name are considered.
void remove_abandoned_temporaries(const std::filesystem::path& dir, std::string_view target_name = {});

}  // namespace tembro
