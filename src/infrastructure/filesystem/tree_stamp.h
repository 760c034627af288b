#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tembro {

/// A text that changes whenever a regular file under one of the roots is
/// added, removed, or modified (its modification time or size changes).
/// Missing roots and entries that vanish during the walk count as empty.
std::string tree_stamp(const std::vector<std::filesystem::path>& roots);

}  // namespace tembro
