#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tembro {

/// Where a project stands in its release history, as read from its
/// release-state file. Texts are stored trimmed where the file's checks trim them.
struct ReleaseState {
  /// The current release, at least 1.
  std::int64_t release_number = 1;
  /// A valid git tag or commit (see validate_baseline_ref), trimmed.
  std::string baseline_ref;
  // Informational; read and checked, never used.
  std::optional<std::string> released_at;
  std::optional<std::string> git_commit;
  std::optional<std::string> tag;
  /// Operation id (trimmed, not empty) to the release number since which it is
  /// deprecated (at least 1).
  std::map<std::string, std::int64_t> deprecated_operations;
};

}  // namespace tembro
