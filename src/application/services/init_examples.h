#pragma once

#include <string_view>
#include <vector>

namespace tembro {

/// Which directory an example file belongs below.
enum class ExampleRoot { kContracts, kSharedModels };

/// One example contract that `init` writes into a new project.
struct InitExampleFile {
  ExampleRoot root;
  /// Relative to its root directory.
  std::string_view relative_path;
  std::string_view content;
};

/// The example contracts in the order they are written. Together they
/// validate: two operations (system_health, users_search) and three shared
/// models (common.PaginationRequest, users.UserSummary, users.SearchUsersResponse).
const std::vector<InitExampleFile>& init_example_files();

/// `.tembro/.gitignore` of a new project: what runs keep for themselves and
/// nobody commits. Written once, like the examples, and the user's afterwards.
inline constexpr std::string_view INIT_TEMBRO_GITIGNORE =
    "# Kept by tembro runs for themselves; not part of the project.\n"
    "tembro.lock\n"
    ".release-state.json.pending\n";

}  // namespace tembro
