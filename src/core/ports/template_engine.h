#pragma once

#include <string>
#include <utility>
#include <vector>

#include "jinja/value.h"

namespace tembro {

/// Variables handed to a template, by name, in the order given. Values are
/// template values, so records can be passed without copying them into mappings.
using TemplateContext = std::vector<std::pair<std::string, jinja::Value>>;

/// What services need from the template engine.
class TemplateEnginePort {
 public:
  virtual ~TemplateEnginePort() = default;
  /// The named template rendered with the context, ending in exactly one line
  /// feed. A missing template, a syntax error or a rendering error is thrown.
  virtual std::string render(const std::string& template_name, const TemplateContext& context) const = 0;
};

}  // namespace tembro
