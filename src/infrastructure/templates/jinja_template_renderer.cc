/*
 * Renders Jinja templates, with a project directory placed ahead of the built-in templates in the
 * loader chain. render converts the context to engine values and hands them to
 * render_engine_values, which runs the engine and normalises the end of the text. shared_list_
 * carries one converted list from a render to the next, without a lock, so an instance serves one
 * thread at a time and for_another_thread makes more. may_read and source_digest tell a caller
 * what an output can depend on: a variable, or the template texts.
 */
#include "infrastructure/templates/jinja_template_renderer.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/text/sha256.h"
#include "infrastructure/builtin_templates/builtin_templates.h"
#include "infrastructure/templates/template_values.h"
#include "jinja/environment.h"
#include "jinja/errors.h"

namespace tembro {
namespace {

class BuiltinLoader final : public jinja::Loader {
 public:
  std::optional<std::string> load(const std::string& name) const override {
    if (auto text = builtin_template(name)) return std::string(*text);
    return std::nullopt;
  }
};

// Length of the white-space character (ASCII or Unicode) that ends `s`, or 0.
std::size_t trailing_space(std::string_view s) {
  if (s.empty()) return 0;
  // Returns a length in bytes: 1 for the ASCII characters, 2 or 3 for the wide ones. Whole UTF-8
  // sequences are compared because a last byte proves nothing: "à" ends in the same byte as U+00A0
  // and must stay.
  char c = s.back();
  if (c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f')) return 1;
  static const std::string_view wide[] = {"\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
                                          "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200a",
                                          "\u2028", "\u2029", "\u202f", "\u205f", "\u3000"};
  for (std::string_view w : wide)
    if (s.size() >= w.size() && s.substr(s.size() - w.size()) == w) return w.size();
  return 0;
}

std::shared_ptr<const jinja::Loader> make_loader(const std::optional<std::filesystem::path>& project_dir,
                                                 std::shared_ptr<const jinja::Loader> builtins) {
  std::vector<std::shared_ptr<const jinja::Loader>> loaders;
  if (project_dir)
    loaders.push_back(std::make_shared<jinja::FileSystemLoader>(std::vector<std::filesystem::path>{*project_dir}));
  loaders.push_back(std::move(builtins));
  return std::make_shared<jinja::ChainLoader>(std::move(loaders));
}

std::unique_ptr<jinja::Environment> make_environment(std::shared_ptr<const jinja::Loader> loader) {
  jinja::EnvironmentOptions options;
  options.work_budget = TEMPLATE_WORK_BUDGET;
  return std::make_unique<jinja::Environment>(std::move(loader), options);
}

/// Whether the source has a tag that takes in another template, whose text
/// this one does not show.
bool takes_in_others(std::string_view source) {
  // For "{%- include 'x' %}" the dash and blank are skipped and the letters up to the next blank
  // give "include". Tags inside comments or raw blocks count too, which errs towards yes, the
  // answer that makes may_read return true.
  for (std::size_t at = source.find("{%"); at != std::string_view::npos; at = source.find("{%", at + 2)) {
    std::size_t word = at + 2;
    while (word < source.size() && (source[word] == '-' || source[word] == '+' || source[word] == ' ' ||
                                    source[word] == '\t' || source[word] == '\n' || source[word] == '\r')) {
      ++word;
    }
    std::size_t end = word;
    while (end < source.size() && source[end] >= 'a' && source[end] <= 'z') ++end;
    const std::string_view tag = source.substr(word, end - word);
    if (tag == "include" || tag == "import" || tag == "from" || tag == "extends") return true;
  }
  return false;
}

// The length in front keeps field borders distinct: "ab", "c" gives "2:ab1:c" while "a", "bc"
// gives "1:a2:bc". Plain joining would give both the same digest.
void append_field(std::string& out, std::string_view field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// The map iterates in name order, so the digest does not depend on the order in which templates
// were added.
std::string builtin_texts_digest(const std::map<std::string, std::string>& texts) {
  std::string all;
  for (const auto& [name, text] : texts) {
    append_field(all, name);
    append_field(all, text);
  }
  return sha256_hex(all);
}

std::map<std::string, std::string> embedded_texts() {
  std::map<std::string, std::string> texts;
  for (const std::string& name : builtin_template_names()) {
    if (auto text = builtin_template(name)) texts.emplace(name, std::string(*text));
  }
  return texts;
}

/// A bound on what the project templates directory may hold before its digest
/// is given up (a link loop, or a directory that is not a template set).
constexpr std::size_t MAX_TEMPLATE_ENTRIES = 10'000;
constexpr int MAX_TEMPLATE_DEPTH = 32;

/// Whether a variable is a data list whose conversion renders may share.
bool is_shareable(const TemplateVariable& variable) {
  // Empty lists are left out because same_source compares storage addresses, and two unrelated
  // empty lists may both have a null one.
  const auto* value = std::get_if<Value>(&variable);
  return value != nullptr && value->is_list() && value->size() != 0;
}

/// The same list: one storage, not merely equal items.
bool same_source(const Value& shared, const TemplateVariable& variable) {
  // Call this after is_shareable: std::get throws when the variable holds another type. The shared
  // source is kept alive, so its address cannot meanwhile pass to a different list.
  return std::get<Value>(variable).items().data() == shared.items().data();
}

}  // namespace

JinjaTemplateRenderer::JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir)
    : project_templates_dir_(project_templates_dir),
      builtin_digest_(builtin_texts_digest(embedded_texts())),
      loader_(make_loader(project_templates_dir, std::make_shared<BuiltinLoader>())),
      env_(make_environment(loader_)) {}

// Members are initialised in the order the class declares them, not the order written here.
// builtin_digest_ has to come before loader_, which moves the texts away, and env_ after loader_,
// which it reads.
JinjaTemplateRenderer::JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir,
                                             std::map<std::string, std::string> builtin_templates)
    : project_templates_dir_(project_templates_dir),
      builtin_digest_(builtin_texts_digest(builtin_templates)),
      loader_(make_loader(project_templates_dir, std::make_shared<jinja::MapLoader>(std::move(builtin_templates)))),
      env_(make_environment(loader_)) {}

JinjaTemplateRenderer::JinjaTemplateRenderer(std::optional<std::filesystem::path> project_templates_dir,
                                             std::string builtin_digest, std::shared_ptr<const jinja::Loader> loader)
    : project_templates_dir_(std::move(project_templates_dir)),
      builtin_digest_(std::move(builtin_digest)),
      loader_(std::move(loader)),
      env_(make_environment(loader_)) {}

// The new renderer shares the loader and the finished digest but gets its own environment and
// starts with no shared list. The loader may therefore be asked from several threads at once.
std::unique_ptr<TemplateEnginePort> JinjaTemplateRenderer::for_another_thread() const {
  return std::unique_ptr<TemplateEnginePort>(
      new JinjaTemplateRenderer(project_templates_dir_, builtin_digest_, loader_));
}

bool JinjaTemplateRenderer::may_read(const std::string& template_name, std::string_view variable) const {
  // A template reads a variable by its name; one that takes in another
  // template may read it there.
  const std::optional<std::string> source = loader_->load(template_name);
  // False is the firm answer: the source was found, takes in no other template and nowhere
  // contains the name. The search is for plain text, so "name" is also found in "filename"; that
  // errs towards true.
  return !source || takes_in_others(*source) || source->find(variable) != std::string::npos;
}

// Digest of everything the templates come from: the built-in texts, the project path, and the
// names and contents below it. Absent means it could not be established, so a caller must not
// treat it as a value to compare.
std::optional<std::string> JinjaTemplateRenderer::source_digest() const {
  namespace fs = std::filesystem;
  std::string all = "builtin ";
  append_field(all, builtin_digest_);
  if (!project_templates_dir_) return sha256_hex(all);
  all += "project ";
  append_field(all, project_templates_dir_->string());
  std::error_code ec;
  // A directory that is not there leaves ec clear and has a digest of its own, so creating it
  // later changes the result. ec is set when its existence could not be determined.
  if (!fs::exists(*project_templates_dir_, ec)) {
    if (ec) return std::nullopt;
    all += "absent";
    return sha256_hex(all);
  }
  std::vector<fs::path> files;
  auto it =
      fs::recursive_directory_iterator(*project_templates_dir_, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Entries directly in the directory have depth 0, so depth 32 is still taken and 33 gives up.
    // The bound matters because directory links are followed.
    if (it.depth() > MAX_TEMPLATE_DEPTH || files.size() > MAX_TEMPLATE_ENTRIES) return std::nullopt;
    std::error_code kind;
    if (it->is_directory(kind)) continue;
    // Whatever else sits there (a file, a dangling link, a socket) is named,
    // so that its coming or going changes the digest.
    files.push_back(it->path());
  }
  // A failed increment ends the loop just as reaching the end does; this tells the two apart, so a
  // partial listing is never hashed.
  if (ec) return std::nullopt;
  // Directory iteration has no specified order; without sorting, the same files could give
  // different digests.
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    append_field(all, file.lexically_relative(*project_templates_dir_).generic_string());
    std::error_code kind;
    if (!fs::is_regular_file(file, kind)) {
      // Cannot be confused with contents, which start with a length digit.
      all += "-";
      continue;
    }
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    // Catches a file that could not be opened. An empty file sets the fail bit on text, not on
    // stream, and is recorded as "0:".
    if (!stream) return std::nullopt;
    append_field(all, text.str());
  }
  return sha256_hex(all);
}

JinjaTemplateRenderer::~JinjaTemplateRenderer() = default;

// Converts the context and reuses the list conversion left by the previous render if the same list
// comes again. With renders A and B over one list, A converts and B reuses; a render without a
// shareable list drops it, and the next one converts anew.
std::string JinjaTemplateRenderer::render(const std::string& template_name, const TemplateContext& context) const {
  jinja::Context values;
  values.reserve(context.size());
  std::optional<SharedList> list;
  for (const auto& [name, variable] : context) {
    // At most one list per render is shared, the first that qualifies; later ones are converted
    // each time.
    if (list || !is_shareable(variable)) {
      values.emplace_back(name, template_variable_value(variable));
    } else if (shared_list_ && same_source(shared_list_->source, variable)) {
      // shared_list_ is moved from after this, but list is now set, so the test above keeps the
      // loop from looking at it again.
      list = std::move(shared_list_);
      values.emplace_back(name, list->converted);
    } else {
      // The source is stored beside its conversion so that the next render can compare against it.
      list = SharedList{std::get<Value>(variable), to_template_list(std::get<Value>(variable))};
      values.emplace_back(name, list->converted);
    }
  }
  // Only what this render received is kept: a conversion lasts as long as
  // consecutive renders share it.
  shared_list_ = std::move(list);
  // The list was stored before this call, so a render that throws still leaves the conversion for
  // the next.
  return render_engine_values(template_name, values);
}

std::string JinjaTemplateRenderer::render_engine_values(const std::string& template_name,
                                                        const jinja::Context& context) const {
  std::string out;
  try {
    out = env_->render(template_name, context);
  } catch (const jinja::TemplateError& error) {
    // Callers see TemplateRenderError and need not know the engine's own error types.
    throw TemplateRenderError(error.what());
  }
  // Steps back over white space one character at a time, then cuts once: "text \n\n" goes from 7
  // bytes to 4 and ends as "text\n". Output that is empty or all blank becomes a single line feed.
  std::size_t end = out.size();
  while (std::size_t n = trailing_space(std::string_view(out).substr(0, end))) end -= n;
  out.resize(end);
  out += '\n';
  return out;
}

}  // namespace tembro
