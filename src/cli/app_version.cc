#include "cli/app_version.h"

#ifndef TEMBRO_VERSION
#define TEMBRO_VERSION ""
#endif

namespace tembro {

std::string_view app_version() {
  constexpr std::string_view recorded = TEMBRO_VERSION;
  return recorded.empty() ? std::string_view("0.0.0") : recorded;
}

}  // namespace tembro
