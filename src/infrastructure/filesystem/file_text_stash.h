#pragma once

#include <filesystem>
#include <memory>

#include "core/ports/file_system.h"

namespace tembro {

/// A stash in an unnamed file of `dir` (O_TMPFILE), which the system removes
/// when the stash or the process goes; none when the directory is missing or
/// its file system keeps no unnamed files.
std::unique_ptr<TextStash> open_file_text_stash(const std::filesystem::path& dir);

}  // namespace tembro
