#pragma once

#include <string_view>

namespace tembro {

/// An option of the root command (before any command name).
struct RootOption {
  std::string_view long_name;
  /// Empty when there is none.
  std::string_view short_name;
  /// Shown after the names in help; empty for a flag.
  std::string_view metavar;
  std::string_view help;
};

inline constexpr RootOption ROOT_OPTIONS[] = {
    {"--version", "-v", "", "Print application version and exit."},
    {"--install-completion", "", "[SHELL]", "Install completion for the current shell."},
    {"--show-completion", "", "[SHELL]",
     "Show completion for the current shell, to copy it or customize the installation."},
    {"--help", "-h", "", "Show this message and exit."},
};

/// The help option that every command has besides its own.
inline constexpr RootOption HELP_OPTION = ROOT_OPTIONS[3];

/// The shells that have a completion script, in the order they are offered.
inline constexpr std::string_view COMPLETION_SHELLS[] = {"bash", "zsh", "fish", "powershell", "pwsh"};

}  // namespace tembro
