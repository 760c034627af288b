#pragma once

#include <string_view>

namespace tembro {

/// How a change affects clients built against the baseline.
enum class CompatibilityCategory { NON_BREAKING, POTENTIALLY_BREAKING, BREAKING };

/// "non-breaking", "potentially-breaking" or "breaking".
std::string_view category_text(CompatibilityCategory category);

/// Ordering weight: breaking 0, potentially breaking 1, non-breaking 2, so the
/// most severe changes sort first.
int severity_rank(CompatibilityCategory category);

}  // namespace tembro
