#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ports/template_engine.h"
#include "jinja/value.h"

namespace jinja {
class Environment;
class Loader;
}  // namespace jinja

namespace tembro {

/// The work one render may do (loop iterations, calls, range items and output
/// in steps of 256 bytes). The built-in templates spend a few dozen steps per
/// operation (under two million for 100,000 operations), far below it, while
/// a project template that loops without end stops with an error in seconds.
inline constexpr std::size_t TEMPLATE_WORK_BUDGET = 100'000'000;

/// Renders templates looked up first in the project templates directory (which
/// need not exist), then among the built-in templates. Output is escaped for
/// HTML only for templates named .html, .htm or .xml. Parsed templates are
/// cached for the renderer's lifetime. One renderer serves one thread.
class JinjaTemplateRenderer : public TemplateEnginePort {
 public:
  explicit JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir = std::nullopt);
  /// The same lookup with another set of built-in templates (name -> text).
  JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir,
                        std::map<std::string, std::string> builtin_templates);
  ~JinjaTemplateRenderer() override;

  /// Trailing white space of the rendering is removed and one line feed added.
  /// Engine errors (jinja::TemplateError) are thrown as TemplateRenderError
  /// with the engine's message.
  ///
  /// Consecutive renders handed the same list (one value, not merely an equal
  /// one) share its conversion, as templates handed one Python list would; a
  /// sequence keeps its conversion for as long as it lives.
  std::string render(const std::string& template_name, const TemplateContext& context) const override;
  bool may_read(const std::string& template_name, std::string_view variable) const override;
  /// The same rendering from variables already in the engine's terms, for
  /// drivers that build them directly (no conversion pass).
  std::string render_engine_values(const std::string& template_name,
                                   const std::vector<std::pair<std::string, jinja::Value>>& context) const;
  /// Every file below the project templates directory (path and bytes; links
  /// followed) and every built-in text. Absent when the directory cannot be
  /// read whole.
  std::optional<std::string> source_digest() const override;
  /// Shares the template lookup (which keeps no state) and parses for itself.
  std::unique_ptr<TemplateEnginePort> for_another_thread() const override;

 private:
  JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir, std::string builtin_digest,
                        std::shared_ptr<const jinja::Loader> loader);

  std::optional<std::filesystem::path> project_templates_dir_;
  /// The digest of the built-in texts, taken once.
  std::string builtin_digest_;
  std::shared_ptr<const jinja::Loader> loader_;
  std::unique_ptr<jinja::Environment> env_;
  // The list converted for the last render, kept with its source: the copy
  // keeps the source's storage, whose address identifies it, alive.
  struct SharedList {
    Value source;
    jinja::Value converted;
  };
  mutable std::optional<SharedList> shared_list_;
};

}  // namespace tembro
