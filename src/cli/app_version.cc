/*
 * Supplies the version text from macros fixed at build time, falling back to "0.0.0" when
 * `TEMBRO_VERSION` is undefined or empty, and omits an empty commit.
 */
#include "cli/app_version.h"

#include "tembro_commit.h"

#ifndef TEMBRO_VERSION
#define TEMBRO_VERSION ""
#endif

namespace tembro {

std::string_view app_version() {
  constexpr std::string_view recorded = TEMBRO_VERSION;
  return recorded.empty() ? std::string_view("0.0.0") : recorded;
}

std::string_view app_commit() { return TEMBRO_COMMIT; }

std::string app_version_line() {
  std::string line(app_version());
  if (!app_commit().empty()) line += " (commit " + std::string(app_commit()) + ")";
  return line;
}

}  // namespace tembro
