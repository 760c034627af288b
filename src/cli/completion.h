#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"

namespace tembro {

/// The shell to complete for, from the environment: `SHELL` (trimmed; its
/// last path component in lower case) when it names zsh, bash, fish, pwsh or
/// powershell, "bash" for sh; otherwise on Windows "powershell" when
/// `COMSPEC` mentions powershell, "cmd" when it ends with cmd.exe, else
/// "powershell"; elsewhere "bash". Absent variables are std::nullopt.
std::string detect_shell(std::optional<std::string_view> shell, std::optional<std::string_view> comspec,
                         bool is_windows);

/// True for the shells that have a completion script.
bool completion_supported(std::string_view shell);

/// The completion script for `shell` (one that `completion_supported`
/// accepts), completing the visible commands, the root options and each
/// command's options (hidden commands complete their options but are not
/// offered as commands).
std::string completion_script(std::string_view shell, const std::vector<const Command*>& commands);

/// Writes the script for `shell` below `home`, where the shell looks for
/// completions, and adds the lines that load it to the shell's start-up file
/// once (running it again changes nothing more). Returns the lines that tell
/// the user what was done.
std::vector<std::string> install_completion(std::string_view shell, const std::vector<const Command*>& commands,
                                            const std::filesystem::path& home, bool is_windows);

}  // namespace tembro
