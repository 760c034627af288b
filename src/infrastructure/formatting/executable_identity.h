#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tembro {

/// A text that changes whenever the program an executable path runs is
/// replaced, read from the file system alone (no process is started): the
/// path with its symbolic links resolved, then the device, inode, size,
/// modification time and status-change time (nanoseconds) of the file it
/// names. A new build at the same path differs in inode (an installer writes
/// a new file and renames it over the old) or in the status-change time (a
/// file rewritten in place), even when the size stays the same. A script
/// adds the identity of the interpreter its "#!" line names (for
/// "#!/usr/bin/env NAME", NAME as found on the search path).
///
/// What a script loads beyond its interpreter is not covered: a Python
/// wrapper that imports its package keeps its identity when only the package
/// is upgraded. Package managers rewrite the wrapper on every install, so an
/// ordinary upgrade is seen; a newer package shadowing the old one from
/// another directory on the module path (say, the user's site directory) is
/// not.
///
/// Absent when the executable, or the interpreter it names, cannot be
/// resolved or examined.
std::optional<std::string> executable_identity(const std::filesystem::path& executable);

}  // namespace tembro
