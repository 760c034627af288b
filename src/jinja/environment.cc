/*
 * Finds template sources, parses them and renders the result against a context. A name passes
 * through the loader to parse_template, and the finished tree stays in the cache under that name.
 * Rendering puts a fresh scope over the shared globals and lets an Interp append to the output
 * text. Parsing and rendering share one symbol table, because names are compared by address.
 */
#include "jinja/environment.h"

#include <fstream>
#include <sstream>

#include "jinja/builtins.h"
#include "jinja/errors.h"
#include "jinja/renderer.h"

namespace jinja {

std::optional<std::string> FileSystemLoader::load(const std::string& name) const {
  // Each piece must be a plain name: no "..", no absolute paths, no backslashes.
  std::vector<std::string> pieces;
  std::string piece;
  // The added "/" sends the last piece through the same checks: "a/./b.html" yields "a" and
  // "b.html". Empty pieces are dropped, so a leading "/" has no effect.
  for (char c : name + "/") {
    if (c == '/') {
      if (piece == "..") return std::nullopt;
      if (!piece.empty() && piece != ".") pieces.push_back(piece);
      piece.clear();
    } else {
      if (c == '\\' || c == '\0') return std::nullopt;
      piece += c;
    }
  }
  if (pieces.empty()) return std::nullopt;
  for (const auto& dir : dirs_) {
    std::filesystem::path p = dir;
    for (const auto& part : pieces) p /= part;
    std::error_code ec;
    // The error_code overload reports failures without throwing, so the search moves on to the
    // next directory.
    if (!std::filesystem::is_regular_file(p, ec)) continue;
    std::ifstream in(p, std::ios::binary);
    if (!in) continue;
    std::ostringstream buf;
    buf << in.rdbuf();
    return buf.str();
  }
  return std::nullopt;
}

std::optional<std::string> MapLoader::load(const std::string& name) const {
  auto it = sources_.find(name);
  if (it == sources_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> ChainLoader::load(const std::string& name) const {
  for (const auto& loader : loaders_)
    if (auto src = loader->load(name)) return src;
  return std::nullopt;
}

Environment::Environment(std::shared_ptr<const Loader> loader, EnvironmentOptions options)
    : loader_(std::move(loader)), options_(std::move(options)), globals_(make_ref<Scope>()) {
  install_globals(*this, *globals_);
}

// A set element keeps its address when the table grows, so the pointer stays valid as long as the
// Environment.
Sym Environment::intern(std::string_view name) { return &*symbols_.emplace(name).first; }

bool Environment::autoescape_for(std::string_view name) const {
  for (const std::string& ext : options_.autoescape_extensions) {
    // Needs a dot and something to match before it: "page.html" matches "html", while "html" alone
    // does not.
    if (name.size() > ext.size() && name[name.size() - ext.size() - 1] == '.' &&
        name.substr(name.size() - ext.size()) == ext)
      return true;
  }
  return false;
}

std::shared_ptr<const Template> Environment::get_template(const std::string& name) {
  auto it = cache_.find(name);
  if (it != cache_.end()) return it->second;
  std::optional<std::string> source = loader_ ? loader_->load(name) : std::nullopt;
  if (!source) throw TemplateNotFound(name);
  std::shared_ptr<const Template> tmpl = parse_template(*this, *source, name);
  // Reached only after a successful parse, so a failed name is tried again next time.
  cache_.emplace(name, tmpl);
  return tmpl;
}

std::shared_ptr<const Template> Environment::from_string(std::string_view source, const std::string& name) {
  return parse_template(*this, source, name);
}

std::string Environment::render(const std::string& name, const Context& context) {
  return render(get_template(name), context);
}

std::string Environment::render(const std::shared_ptr<const Template>& tmpl, const Context& context) {
  // With the globals as parent, context variables shadow globals without changing them.
  auto root = make_ref<Scope>(globals_);
  for (const auto& [k, v] : context) root->set(intern(k), v);
  Interp interp(*this);
  std::string out;
  interp.render_template(tmpl, root, out);
  return out;
}

}  // namespace jinja
