#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace tembro {

/// The root help: usage, the root options and the visible commands of
/// `commands` in table order. Ends with a line break.
std::string root_help(const std::vector<const Command*>& commands);

/// The help of one command: usage, its help text and its options.
std::string command_help(const Command& command);

/// Runs the command line `args` (without the program name) against the
/// command table `commands` and returns the process exit status: 0 after
/// help, version or a successful command; what the command returned; 2 after
/// a usage error (written to standard error with the usage line). Errors that
/// no command handles are not caught here.
int run_app(const std::vector<std::string>& args, const std::vector<const Command*>& commands);

/// `run_app` with the registered commands.
int run_app(const std::vector<std::string>& args);

}  // namespace tembro
