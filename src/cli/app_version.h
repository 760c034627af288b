#pragma once

#include <string_view>

namespace tembro {

/// The version string of this build, shown by the banner, `--version` and
/// `version`; "0.0.0" when the build recorded none.
std::string_view app_version();

}  // namespace tembro
