#pragma once

#include <string>
#include <string_view>

namespace tembro {

/// The version string of this build, shown by the banner and in the version
/// line; "0.0.0" when the build recorded none.
std::string_view app_version();

/// The abbreviated commit the binary was built from; empty when the sources
/// had no git history.
std::string_view app_commit();

/// What `--version` and `version` print: the version, then "(commit {id})"
/// when the commit is known.
std::string app_version_line();

}  // namespace tembro
