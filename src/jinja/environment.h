#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jinja/ast.h"
#include "jinja/value.h"

namespace jinja {

/// A parsed template: immutable once built, shared by every render.
struct Template {
  std::string name;
  Body body;
  /// Every block of the template, nested ones included, by name.
  std::unordered_map<std::string, const BlockStmt*> blocks;
  bool autoescape = false;
};

/// Variables of one scope; lookups walk to the parent.
struct Scope {
  explicit Scope(Ref<Scope> p = nullptr) : parent(std::move(p)) {}
  Ref<Scope> parent;
  std::vector<std::pair<Sym, Value>> vars;

  const Value* find(Sym name) const {
    for (const Scope* s = this; s; s = s->parent.get())
      for (const auto& [k, v] : s->vars)
        if (k == name) return &v;
    return nullptr;
  }
  void set(Sym name, Value value) {
    for (auto& [k, v] : vars)
      if (k == name) {
        v = std::move(value);
        return;
      }
    vars.emplace_back(name, std::move(value));
  }
};

/// Where template sources come from.
class Loader {
 public:
  virtual ~Loader() = default;
  /// The source of the named template, or nothing when this loader has none.
  virtual std::optional<std::string> load(const std::string& name) const = 0;
};

/// Templates from directories, searched in order. Names use "/" and may not
/// climb out of a directory with "..".
class FileSystemLoader : public Loader {
 public:
  explicit FileSystemLoader(std::vector<std::filesystem::path> dirs) : dirs_(std::move(dirs)) {}
  std::optional<std::string> load(const std::string& name) const override;

 private:
  std::vector<std::filesystem::path> dirs_;
};

/// Templates held in memory.
class MapLoader : public Loader {
 public:
  explicit MapLoader(std::map<std::string, std::string> sources) : sources_(std::move(sources)) {}
  std::optional<std::string> load(const std::string& name) const override;

 private:
  std::map<std::string, std::string> sources_;
};

/// Asks each loader in turn; the first that knows the name wins.
class ChainLoader : public Loader {
 public:
  explicit ChainLoader(std::vector<std::shared_ptr<const Loader>> loaders) : loaders_(std::move(loaders)) {}
  std::optional<std::string> load(const std::string& name) const override;

 private:
  std::vector<std::shared_ptr<const Loader>> loaders_;
};

struct EnvironmentOptions {
  bool trim_blocks = true;
  bool lstrip_blocks = true;
  bool keep_trailing_newline = false;
  /// Templates whose names end in one of these (after a dot) escape their output for HTML.
  std::vector<std::string> autoescape_extensions = {"html", "htm", "xml"};
  /// `tojson`: sort mapping keys, and keep non-ASCII characters as they are.
  bool json_sort_keys = true;
  bool json_ensure_ascii = false;
  /// Nested macro calls, includes, blocks and recursive loops allowed at once.
  int max_call_depth = 200;
  /// The work one render may do, 0 for no limit: each loop iteration and each
  /// call (of a macro, block or include) costs a step, each item of a `range`
  /// four, and every 256 bytes of output one. Nesting multiplies work that each
  /// single construct keeps small, so only a budget for the whole render ends
  /// a template that would otherwise run for ever.
  std::size_t work_budget = 0;
};

using Context = std::vector<std::pair<std::string, Value>>;

/// Parses, caches and renders templates. Not thread-safe: one per thread.
class Environment {
 public:
  explicit Environment(std::shared_ptr<const Loader> loader, EnvironmentOptions options = {});

  /// The named template, parsed once and cached. Throws TemplateNotFound or TemplateSyntaxError.
  std::shared_ptr<const Template> get_template(const std::string& name);
  /// Parses a source that no loader holds (not cached).
  std::shared_ptr<const Template> from_string(std::string_view source, const std::string& name = "");

  std::string render(const std::string& name, const Context& context);
  std::string render(const std::shared_ptr<const Template>& tmpl, const Context& context);

  Sym intern(std::string_view name);
  const EnvironmentOptions& options() const { return options_; }
  const Ref<Scope>& globals() const { return globals_; }
  bool autoescape_for(std::string_view name) const;

 private:
  std::shared_ptr<const Loader> loader_;
  EnvironmentOptions options_;
  std::unordered_set<std::string> symbols_;
  std::unordered_map<std::string, std::shared_ptr<const Template>> cache_;
  Ref<Scope> globals_;
};

/// Parses a template source into its tree (used by Environment).
std::shared_ptr<Template> parse_template(Environment& env, std::string_view source, const std::string& name);

}  // namespace jinja
