/*
 * Builds endpoint filters from the command-line lists, keeping order and count: a blank item stays
 * as an empty pattern, so enabled() is still true.
 */
#include "application/dto/generation_plan.h"

#include "core/text/unicode.h"

namespace tembro {

EndpointFilters EndpointFilters::from_cli(const std::vector<std::string>& include,
                                          const std::vector<std::string>& exclude) {
  EndpointFilters filters;
  for (const auto& item : include) filters.include.push_back(std::string(trim(item)));
  for (const auto& item : exclude) filters.exclude.push_back(std::string(trim(item)));
  return filters;
}

}  // namespace tembro
