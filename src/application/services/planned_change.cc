/*
 * Classifies a planned write by comparing the wanted content with what the target holds now.
 */
#include "application/services/planned_change.h"

#include <utility>

namespace tembro {

PlannedChange planned_change(const FileSystemPort& file_system, const std::filesystem::path& target,
                             std::string content) {
  const std::optional<std::string> current = file_system.read_text_if_present(target);
  if (!current) return PlannedChange{target, std::move(content), CHANGE_ADD};
  // Compared before the return, because the move there empties `content`.
  const char* type = *current == content ? CHANGE_SAME : CHANGE_UPDATE;
  return PlannedChange{target, std::move(content), type};
}

}  // namespace tembro
