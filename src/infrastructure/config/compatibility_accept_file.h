#pragma once

#include <filesystem>
#include <vector>

#include "core/ports/file_system.h"
#include "core/rules/compatibility/accept_list.h"

namespace tembro {

/// The entries of the project's accept list; none when the file does not exist.
/// InvalidValueError naming the file when it is not a regular file, is larger
/// than MAX_ACCEPT_LIST_BYTES, is not UTF-8 YAML, or is not an accept list.
std::vector<AcceptEntry> load_compatibility_accept_list(const FileSystemPort& file_system,
                                                        const std::filesystem::path& project_dir);

}  // namespace tembro
