#pragma once

#include <filesystem>
#include <string>

#include "application/dto/generation_plan.h"
#include "core/ports/file_system.h"

namespace tembro {

/// What writing `content` at `target` would do: "ADD" when nothing is there,
/// otherwise "UPDATE" or "SAME" by comparing with the current text (read through
/// the port, so CR LF on disk equals LF). The change always carries `content`.
PlannedChange planned_change(const FileSystemPort& file_system, const std::filesystem::path& target,
                             std::string content);

}  // namespace tembro
