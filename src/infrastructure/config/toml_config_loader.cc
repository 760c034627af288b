#include "infrastructure/config/toml_config_loader.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/errors.h"
#include "core/text/unicode.h"
#include "infrastructure/config/config_text.h"
#include "infrastructure/config/configuration_error.h"
#include "infrastructure/config/release_state_file.h"

namespace tembro {

namespace {

constexpr std::string_view NON_EMPTY_PATH = "must be a non-empty path";
constexpr std::string_view NO_ABSOLUTE_PATH = "absolute paths are not allowed";
constexpr std::string_view AT_LEAST_ONE = "must be >= 1";

using Names = std::initializer_list<std::string_view>;
using Choices = std::span<const std::string_view>;
constexpr std::string_view POSTPROCESS_CHOICES[] = {"auto", "none", "ruff", "black"};
constexpr std::string_view SCAFFOLD_WRITE_POLICY_CHOICES[] = {"create-missing", "skip-existing", "fail-on-conflict"};
constexpr std::string_view COMPATIBILITY_POLICY_CHOICES[] = {"warn", "strict"};

std::string choices_message(Choices choices) {
  std::string message = "must be one of ";
  bool first = true;
  for (std::string_view choice : choices) {
    if (!first) message += ", ";
    first = false;
    message += '\'';
    message += choice;
    message += '\'';
  }
  return message;
}

// Checks the parsed document against the record, collecting every failure.
class ConfigReader {
 public:
  explicit ConfigReader(const toml::table& root) : root_(root) {}

  TembroConfig read() {
    TembroConfig config;
    reject_unlisted(root_, "", {"paths", "inputs", "generator", "evolution", "openapi"});
    if (const toml::table* paths = section("paths", {"templates_dir"})) {
      text(*paths, "paths", "templates_dir", config.paths.templates_dir, non_empty_path);
    }
    if (const toml::table* inputs = section("inputs", {"contracts_dir", "shared_models_dir"})) {
      text(*inputs, "inputs", "contracts_dir", config.inputs.contracts_dir, non_empty_path);
      text(*inputs, "inputs", "shared_models_dir", config.inputs.shared_models_dir, non_empty_path);
    }
    if (const toml::table* generator =
            section("generator", {"generated_dir", "postprocess", "postprocess_timeout_seconds", "scaffold",
                                  "scaffold_dir", "scaffold_write_policy"})) {
      text(*generator, "generator", "generated_dir", config.generator.generated_dir, relative_path);
      choice(*generator, "generator", "postprocess", config.generator.postprocess, POSTPROCESS_CHOICES);
      positive_integer(*generator, "generator", "postprocess_timeout_seconds",
                       config.generator.postprocess_timeout_seconds);
      flag(*generator, "generator", "scaffold", config.generator.scaffold);
      text(*generator, "generator", "scaffold_dir", config.generator.scaffold_dir, relative_path);
      choice(*generator, "generator", "scaffold_write_policy", config.generator.scaffold_write_policy,
             SCAFFOLD_WRITE_POLICY_CHOICES);
    }
    if (const toml::table* evolution =
            section("evolution", {"compatibility_policy", "grace_period_releases", "release_state_file"})) {
      choice(*evolution, "evolution", "compatibility_policy", config.evolution.compatibility_policy,
             COMPATIBILITY_POLICY_CHOICES);
      positive_integer(*evolution, "evolution", "grace_period_releases", config.evolution.grace_period_releases);
      text(*evolution, "evolution", "release_state_file", config.evolution.release_state_file, non_empty_path);
    }
    if (const toml::table* openapi = section("openapi", {"include_extensions"})) {
      flag(*openapi, "openapi", "include_extensions", config.openapi.include_extensions);
    }
    return config;
  }

  const std::vector<ConfigIssue>& issues() const { return issues_; }

 private:
  using TextCheck = std::string_view (*)(const std::string&);

  static std::string_view non_empty_path(const std::string& value) {
    return is_blank(value) ? NON_EMPTY_PATH : std::string_view();
  }

  static std::string_view relative_path(const std::string& value) {
    if (is_blank(value)) return NON_EMPTY_PATH;
    if (std::filesystem::path(std::string(trim(value))).is_absolute()) return NO_ABSOLUTE_PATH;
    return {};
  }

  static std::string location(std::string_view section, std::string_view key) {
    return section.empty() ? std::string(key) : std::string(section) + "." + std::string(key);
  }

  void fail(std::string location, std::string message) { issues_.push_back({std::move(location), std::move(message)}); }

  void reject_unlisted(const toml::table& table, std::string_view section_name, Names listed) {
    for (const auto& [key, node] : table) {
      bool known = false;
      for (std::string_view name : listed) known = known || key.str() == name;
      if (!known) fail(location(section_name, key.str()), "unknown key");
    }
  }

  const toml::table* section(std::string_view name, Names keys) {
    const toml::node* node = root_.get(name);
    if (node == nullptr) return nullptr;
    const toml::table* table = node->as_table();
    if (table == nullptr) {
      fail(std::string(name), "expected a table");
      return nullptr;
    }
    reject_unlisted(*table, name, keys);
    return table;
  }

  void text(const toml::table& table, std::string_view section_name, std::string_view key, std::string& out,
            TextCheck check) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_string();
    if (value == nullptr) return fail(location(section_name, key), "expected a string");
    std::string_view problem = check(value->get());
    if (!problem.empty()) return fail(location(section_name, key), std::string(problem));
    out = value->get();
  }

  void choice(const toml::table& table, std::string_view section_name, std::string_view key, std::string& out,
              Choices choices) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_string();
    if (value == nullptr) return fail(location(section_name, key), "expected a string");
    for (std::string_view allowed : choices) {
      if (value->get() == allowed) {
        out = value->get();
        return;
      }
    }
    fail(location(section_name, key), choices_message(choices));
  }

  void flag(const toml::table& table, std::string_view section_name, std::string_view key, bool& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_boolean();
    if (value == nullptr) return fail(location(section_name, key), "expected a boolean");
    out = value->get();
  }

  void positive_integer(const toml::table& table, std::string_view section_name, std::string_view key,
                        std::int64_t& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_integer();
    if (value == nullptr) return fail(location(section_name, key), "expected an integer");
    if (value->get() < 1) return fail(location(section_name, key), std::string(AT_LEAST_ONE));
    out = value->get();
  }

  const toml::table& root_;
  std::vector<ConfigIssue> issues_;
};

}  // namespace

TembroConfig TomlConfigLoader::load(const std::filesystem::path& project_dir) const {
  const std::filesystem::path path = project_dir / TEMBRO_DIR_NAME / CONFIG_FILE_NAME;
  if (!file_system_.exists(path)) return TembroConfig{};
  const std::string text = file_system_.read_text(path);

  toml::table root;
  try {
    root = toml::parse(text, path.string());
  } catch (const toml::parse_error& error) {
    throw InvalidValueError(fmt::format("Invalid config file '{}': {} (line {}, column {})", path.string(),
                                        error.description(), error.source().begin.line, error.source().begin.column));
  }
  ConfigReader reader(root);
  TembroConfig config = reader.read();
  if (!reader.issues().empty()) throw InvalidValueError(configuration_error_text(path, reader.issues()));
  return config;
}

ReleaseState TomlConfigLoader::load_release_state(const std::filesystem::path& project_dir,
                                                  const TembroConfig& config) const {
  return load_release_state_file(file_system_, project_dir, config);
}

std::string default_config_text() { return config_text(TembroConfig{}); }

}  // namespace tembro
