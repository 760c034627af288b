#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tembro {

/// A text that changes whenever a regular file under one of the roots is
/// added, removed, or modified (its modification time or size changes).
/// Missing roots and entries that vanish during the walk count as empty.
std::string tree_stamp(const std::vector<std::filesystem::path>& roots);

/// The entries of the tree at `root`, named as `FileSystemPort::stamp_tree`
/// describes.
std::optional<std::string> stamp_tree(const std::filesystem::path& root, const std::vector<std::string>& skipped,
                                      std::int64_t recent_since_ns);

}  // namespace tembro
