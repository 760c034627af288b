#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rules/compatibility/compatibility_category.h"

namespace tembro {

/// Change code to category, in a fixed order.
using CompatibilityTaxonomy = std::vector<std::pair<std::string, CompatibilityCategory>>;

/// The change codes this system reports, each with its category.
extern const CompatibilityTaxonomy DEFAULT_COMPATIBILITY_TAXONOMY;

/// The category of one code. An absent or empty taxonomy means the default one;
/// a code it does not list is potentially breaking.
CompatibilityCategory classify_change(std::string_view code, const CompatibilityTaxonomy* taxonomy = nullptr);

}  // namespace tembro
