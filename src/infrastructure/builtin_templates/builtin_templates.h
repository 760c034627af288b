#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/builtin_templates.h"

namespace tembro {

/// Names of the templates compiled into the program, sorted.
std::vector<std::string> builtin_template_names();
/// The text of a built-in template, or nothing when no built-in has that name.
std::optional<std::string_view> builtin_template(std::string_view name);

/// The built-in templates through the port services read them by.
class EmbeddedTemplates : public BuiltinTemplatesPort {
 public:
  std::optional<std::string_view> text(std::string_view name) const override { return builtin_template(name); }
};

}  // namespace tembro
