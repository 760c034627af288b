/*
 * Registers the version command, which writes the application's version line to standard output
 * and ends with status 0.
 */
#include <iostream>

#include "cli/app_version.h"
#include "cli/command.h"

namespace tembro {
namespace {

int run_version(const ParsedOptions&) {
  std::cout << app_version_line() << '\n';
  return 0;
}

const CommandRegistration registration{{
    .name = "version",
    .help = "Print application version",
    .order = 60,
    .run = run_version,
}};

}  // namespace
}  // namespace tembro
