#pragma once

#include <string>

#include "core/ports/template_engine.h"

namespace tembro {

/// The named template rendered through the port. Templates can come from the
/// project, so any engine error (a missing include, a syntax error, an error
/// raised while rendering, a bound of the engine) becomes an InvalidValueError
/// naming the template: "Template '{name}' failed: {engine message}".
std::string render_template(const TemplateEnginePort& renderer, const std::string& template_name,
                            const TemplateContext& context);

}  // namespace tembro
