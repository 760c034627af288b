#include "infrastructure/templates/jinja_template_renderer.h"

#include "infrastructure/templates/builtin_templates.h"
#include "jinja/environment.h"

namespace tembro {
namespace {

class BuiltinLoader final : public jinja::Loader {
 public:
  std::optional<std::string> load(const std::string& name) const override {
    if (auto text = builtin_template(name)) return std::string(*text);
    return std::nullopt;
  }
};

bool is_trailing_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\x1c' || c == '\x1d' ||
         c == '\x1e' || c == '\x1f';
}

}  // namespace

JinjaTemplateRenderer::JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir) {
  std::vector<std::shared_ptr<const jinja::Loader>> loaders;
  if (project_templates_dir)
    loaders.push_back(
        std::make_shared<jinja::FileSystemLoader>(std::vector<std::filesystem::path>{*project_templates_dir}));
  loaders.push_back(std::make_shared<BuiltinLoader>());
  env_ = std::make_unique<jinja::Environment>(std::make_shared<jinja::ChainLoader>(std::move(loaders)));
}

JinjaTemplateRenderer::~JinjaTemplateRenderer() = default;

std::string JinjaTemplateRenderer::render(const std::string& template_name, const TemplateContext& context) const {
  std::string out = env_->render(template_name, context);
  std::size_t end = out.size();
  while (end > 0 && is_trailing_space(out[end - 1])) --end;
  out.resize(end);
  out += '\n';
  return out;
}

}  // namespace tembro
