/*
 * Renders through the engine port and turns a TemplateRenderError into an InvalidValueError naming
 * the template; unrelated exceptions pass through unchanged.
 */
#include "application/services/template_rendering.h"

#include "core/models/errors.h"

namespace tembro {

std::string render_template(const TemplateEnginePort& renderer, const std::string& template_name,
                            const TemplateContext& context) {
  try {
    return renderer.render(template_name, context);
  } catch (const TemplateRenderError& error) {
    throw InvalidValueError("Template '" + template_name + "' failed: " + error.what());
  }
}

}  // namespace tembro
