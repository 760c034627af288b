#include "infrastructure/builtin_templates/builtin_templates.h"

#include <algorithm>
#include <cstddef>

namespace tembro::embedded {
struct EmbeddedTemplate {
  const char* name;
  const unsigned char* data;
  std::size_t size;
};
// Generated at build time from templates/*.j2; the last entry has a null name.
extern const EmbeddedTemplate kTemplates[];
}  // namespace tembro::embedded

namespace tembro {

std::vector<std::string> builtin_template_names() {
  std::vector<std::string> names;
  for (const auto* t = embedded::kTemplates; t->name; ++t) names.emplace_back(t->name);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string_view> builtin_template(std::string_view name) {
  for (const auto* t = embedded::kTemplates; t->name; ++t)
    if (name == t->name) return std::string_view(reinterpret_cast<const char*>(t->data), t->size);
  return std::nullopt;
}

}  // namespace tembro
