/*
 * Reads the project's TOML configuration into a TembroConfig and reports its failed checks
 * together. load parses the text and hands the table to ConfigReader, which starts from a default
 * configuration and overwrites the fields whose keys are present and valid. Which keys are
 * allowed, what kind of path they hold and which choices they accept comes from config_sections
 * and find_config_key, so a key must be both listed there and read here to take effect. A syntax
 * error ends the load at once, while failed checks add up in a list. The release state and the
 * accept list go to their own loaders through the same file-system port.
 */
#include "infrastructure/config/toml_config_loader.h"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/models/errors.h"
#include "core/text/project_path.h"
#include "core/text/unicode.h"
#include "infrastructure/config/compatibility_accept_file.h"
#include "infrastructure/config/config_keys.h"
#include "infrastructure/config/config_text.h"
#include "infrastructure/config/configuration_error.h"
#include "infrastructure/config/release_state_file.h"

namespace tembro {

namespace {

constexpr std::string_view NON_EMPTY_PATH = "must be a non-empty path";
constexpr std::string_view NO_ABSOLUTE_PATH = "absolute paths are not allowed";
constexpr std::string_view AT_LEAST_ONE = "must be >= 1";

using Choices = std::span<const std::string_view>;

// The choices a and b give "must be one of 'a', 'b'", in the order they are listed.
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
  // The table is held by reference and must outlive the reader.
  explicit ConfigReader(const toml::table& root) : root_(root) {}

  // A section or key that is absent or fails its check leaves the default in place. The result is
  // therefore complete but may hide failures, and the caller must look at issues() before using
  // it.
  TembroConfig read() {
    TembroConfig config;
    // Covers the top level of the document; unknown keys inside a section are found by section()
    // when that section is read.
    reject_unlisted_sections();
    if (const toml::table* paths = section("paths")) {
      text(*paths, "paths", "templates_dir", config.paths.templates_dir);
    }
    if (const toml::table* inputs = section("inputs")) {
      text(*inputs, "inputs", "contracts_dir", config.inputs.contracts_dir);
      text(*inputs, "inputs", "shared_models_dir", config.inputs.shared_models_dir);
    }
    if (const toml::table* generator = section("generator")) {
      text(*generator, "generator", "generated_dir", config.generator.generated_dir);
      choice(*generator, "generator", "postprocess", config.generator.postprocess);
      positive_integer(*generator, "generator", "postprocess_timeout_seconds",
                       config.generator.postprocess_timeout_seconds);
      flag(*generator, "generator", "scaffold", config.generator.scaffold);
      text(*generator, "generator", "scaffold_dir", config.generator.scaffold_dir);
      choice(*generator, "generator", "scaffold_write_policy", config.generator.scaffold_write_policy);
    }
    if (const toml::table* evolution = section("evolution")) {
      choice(*evolution, "evolution", "compatibility_policy", config.evolution.compatibility_policy);
      positive_integer(*evolution, "evolution", "grace_period_releases", config.evolution.grace_period_releases);
      text(*evolution, "evolution", "release_state_file", config.evolution.release_state_file);
    }
    if (const toml::table* openapi = section("openapi")) {
      flag(*openapi, "openapi", "include_extensions", config.openapi.include_extensions);
    }
    return config;
  }

  const std::vector<ConfigIssue>& issues() const { return issues_; }

 private:
  // This check and relative_path return an empty view for an accepted value. The messages are
  // constants, so the returned view stays valid after the call.
  static std::string_view non_empty_path(const std::string& value) {
    return is_blank(value) ? NON_EMPTY_PATH : std::string_view();
  }

  static std::string_view relative_path(const std::string& value) {
    if (is_blank(value)) return NON_EMPTY_PATH;
    // The text is trimmed before the test because a leading blank would hide the slash: " /etc"
    // counts as a relative path, "/etc" does not.
    if (std::filesystem::path(std::string(trim(value))).is_absolute()) return NO_ABSOLUTE_PATH;
    return {};
  }

  // "paths" and "templates_dir" give "paths.templates_dir"; without a section the key stands
  // alone.
  static std::string location(std::string_view section, std::string_view key) {
    return section.empty() ? std::string(key) : std::string(section) + "." + std::string(key);
  }

  void fail(std::string location, std::string message) { issues_.push_back({std::move(location), std::move(message)}); }

  void reject_unlisted_sections() {
    for (const auto& [key, node] : root_) {
      bool known = false;
      for (const ConfigSection& listed : config_sections()) known = known || key.str() == listed.name;
      if (!known) fail(std::string(key.str()), "unknown key");
    }
  }

  // Returns null both for an absent section and for one that is not a table, but records an issue
  // only for the second. Unknown keys are recorded without giving up the table, so the known keys
  // beside them are still checked.
  const toml::table* section(std::string_view name) {
    const toml::node* node = root_.get(name);
    if (node == nullptr) return nullptr;
    const toml::table* table = node->as_table();
    if (table == nullptr) {
      fail(std::string(name), "expected a table");
      return nullptr;
    }
    for (const auto& [key, value] : *table) {
      if (find_config_key(name, key.str()) == nullptr) fail(location(name, key.str()), "unknown key");
    }
    return table;
  }

  void text(const toml::table& table, std::string_view section_name, std::string_view key, std::string& out) {
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_string();
    if (value == nullptr) return fail(location(section_name, key), "expected a string");
    // The lookup result is used without a null test, so read() may pass only section and key pairs
    // that find_config_key knows. The listed kind decides whether an absolute path is refused.
    const bool relative = find_config_key(section_name, key)->kind == ConfigValueKind::kRelativePath;
    std::string_view problem = relative ? relative_path(value->get()) : non_empty_path(value->get());
    if (!problem.empty()) return fail(location(section_name, key), std::string(problem));
    // The value is stored as written, surrounding blanks included; trimming served the check
    // alone.
    out = value->get();
  }

  void choice(const toml::table& table, std::string_view section_name, std::string_view key, std::string& out) {
    // The choices are looked up before the key's presence is known, so the key must be listed even
    // if the document leaves it out.
    const Choices choices = find_config_key(section_name, key)->choices;
    const toml::node* node = table.get(key);
    if (node == nullptr) return;
    const auto* value = node->as_string();
    if (value == nullptr) return fail(location(section_name, key), "expected a string");
    for (std::string_view allowed : choices) {
      // The comparison is exact: a different case or a surrounding blank makes the value fail.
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
    // A lower bound is enough here, since a TOML integer node already holds a signed 64-bit
    // number. 0 fails and 1 passes.
    if (value->get() < 1) return fail(location(section_name, key), std::string(AT_LEAST_ONE));
    out = value->get();
  }

  const toml::table& root_;
  std::vector<ConfigIssue> issues_;
};

}  // namespace

TembroConfig TomlConfigLoader::load(const std::filesystem::path& project_dir) const {
  const std::filesystem::path path = project_dir / TEMBRO_DIR_NAME / CONFIG_FILE_NAME;
  // A project without the file is valid and runs on the defaults. A file that exists but is empty
  // gives the same result, since no section is found in it.
  if (!file_system_.exists(path)) return TembroConfig{};
  std::string text;
  // Keeps the error type and replaces the paths in its message with project-relative ones.
  try {
    text = file_system_.read_text(path);
  } catch (const TextDecodeError& error) {
    throw TextDecodeError(with_project_relative_paths(error.what(), project_dir));
  }
  const std::string shown = project_relative_text(path, project_dir);

  // Declared outside the try block because the reader refers to it after parsing is done.
  toml::table root;
  try {
    root = toml::parse(text, path.string());
  } catch (const toml::parse_error& error) {
    throw InvalidValueError(fmt::format("Invalid config file '{}': {} (line {}, column {})", shown, error.description(),
                                        error.source().begin.line, error.source().begin.column));
  }
  ConfigReader reader(root);
  TembroConfig config = reader.read();
  // The whole list goes into one exception, so a user sees all failed checks after a single run.
  if (!reader.issues().empty()) throw InvalidValueError(configuration_error_text(shown, reader.issues()));
  return config;
}

ReleaseState TomlConfigLoader::load_release_state(const std::filesystem::path& project_dir,
                                                  const TembroConfig& config) const {
  // The path comes from the configuration passed in; config.toml is not read again for it.
  return load_release_state_file(file_system_, project_dir, config);
}

std::vector<AcceptEntry> TomlConfigLoader::load_compatibility_accept_list(
    const std::filesystem::path& project_dir) const {
  // The leading :: is needed: inside this member the plain name finds the member itself, which
  // hides the free function and takes different arguments.
  return ::tembro::load_compatibility_accept_list(file_system_, project_dir);
}

// Built from the same default TembroConfig that load returns when there is no file, so the written
// text and the fallback agree.
std::string default_config_text() { return config_text(TembroConfig{}); }

}  // namespace tembro
