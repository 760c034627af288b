#include "application/services/planned_change.h"

#include <utility>

namespace tembro {

PlannedChange planned_change(const FileSystemPort& file_system, const std::filesystem::path& target,
                             std::string content) {
  if (!file_system.exists(target)) return PlannedChange{target, std::move(content), CHANGE_ADD};
  const char* type = file_system.read_text(target) == content ? CHANGE_SAME : CHANGE_UPDATE;
  return PlannedChange{target, std::move(content), type};
}

}  // namespace tembro
