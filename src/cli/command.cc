/*
 * Builds the option descriptions that commands declare, answers a command's questions about the
 * options it was given, and keeps the process-wide list of commands. Occurrences are recorded with
 * add, and the accessors look a name up among the declared specs before they read what was
 * recorded, falling back to the default where the kind has one. Flags share the map of recorded
 * values as the texts "1" and "0". Pointers handed out by command_table and find_command stay good
 * while the list grows, because each command has its own allocation.
 */
#include "cli/command.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text/field_text.h"

namespace tembro {

OptionSpec text_option(std::string name, std::string help, std::optional<std::string> default_value) {
  OptionSpec spec;
  spec.kind = OptionKind::kText;
  spec.name = std::move(name);
  spec.help = std::move(help);
  spec.default_value = std::move(default_value);
  return spec;
}

OptionSpec path_option(std::string name, std::string help, std::optional<std::string> default_value) {
  OptionSpec spec = text_option(std::move(name), std::move(help), std::move(default_value));
  spec.kind = OptionKind::kPath;
  return spec;
}

OptionSpec flag_option(std::string name, std::string help) {
  OptionSpec spec;
  spec.kind = OptionKind::kFlag;
  spec.name = std::move(name);
  spec.help = std::move(help);
  return spec;
}

OptionSpec flag_pair_option(std::string name, std::string negative_name, bool default_on, std::string help) {
  OptionSpec spec;
  spec.kind = OptionKind::kFlagPair;
  spec.name = std::move(name);
  spec.negative_name = std::move(negative_name);
  spec.default_on = default_on;
  spec.help = std::move(help);
  return spec;
}

OptionSpec repeated_option(std::string name, std::string help) {
  OptionSpec spec;
  spec.kind = OptionKind::kRepeated;
  spec.name = std::move(name);
  spec.help = std::move(help);
  return spec;
}

// The kind stays kText, so text() and value() read it like any text option. The default is not
// compared with the choices here.
OptionSpec choice_option(std::string name, std::vector<std::string> choices, std::string default_value,
                         std::string help) {
  OptionSpec spec = text_option(std::move(name), std::move(help), std::move(default_value));
  spec.choices = std::move(choices);
  return spec;
}

// The "." default is what lets value() succeed in ParsedOptions::project_dir when the option is
// left out.
OptionSpec project_dir_option() { return path_option("--project-dir", {}, "."); }

ParsedOptions::ParsedOptions(std::vector<OptionSpec> specs) : specs_(std::move(specs)) {}

// Only the first name of a flag pair matches; its negative name throws like an undeclared one.
// Both forms must therefore be recorded under the first name.
const OptionSpec& ParsedOptions::spec(std::string_view name) const {
  for (const auto& spec : specs_) {
    if (spec.name == name) return spec;
  }
  throw std::logic_error("undeclared option " + std::string(name));
}

std::optional<std::string> ParsedOptions::text(std::string_view name) const {
  const auto& s = spec(name);
  if (s.kind != OptionKind::kText && s.kind != OptionKind::kPath) {
    throw std::logic_error("option " + s.name + " does not take one value");
  }
  const auto found = given_.find(name);
  // An empty text that was given still counts: "--name=" recorded as "" yields "", not the
  // default.
  if (found != given_.end() && !found->second.empty()) return found->second.back();
  return s.default_value;
}

std::string ParsedOptions::value(std::string_view name) const {
  auto result = text(name);
  if (!result) throw std::logic_error("option " + std::string(name) + " has no default");
  return *result;
}

bool ParsedOptions::flag(std::string_view name) const {
  const auto& s = spec(name);
  if (s.kind != OptionKind::kFlag && s.kind != OptionKind::kFlagPair) {
    throw std::logic_error("option " + s.name + " is not a flag");
  }
  const auto found = given_.find(name);
  // A plain flag that was not given is off whatever its default_on says.
  if (found == given_.end() || found->second.empty()) return s.kind == OptionKind::kFlagPair && s.default_on;
  // For a pair recorded as "1" then "0", the last entry decides and the result is off, even with
  // default_on set.
  return found->second.back() == "1";
}

std::vector<std::string> ParsedOptions::values(std::string_view name) const {
  const auto& s = spec(name);
  if (s.kind != OptionKind::kRepeated) throw std::logic_error("option " + s.name + " is not repeatable");
  const auto found = given_.find(name);
  return found == given_.end() ? std::vector<std::string>{} : found->second;
}

bool ParsedOptions::given(std::string_view name) const {
  // Called only for its throw on an undeclared name; the spec itself is not needed.
  spec(name);
  const auto found = given_.find(name);
  return found != given_.end() && !found->second.empty();
}

std::filesystem::path ParsedOptions::project_dir() const { return resolve_project_dir(value("--project-dir")); }

// Follows declaration order and uses effective values, so option order does not matter, and
// leaving out "--project-dir" equals passing ".".
std::string ParsedOptions::canonical() const {
  std::string out;
  const auto field = [&out](std::string_view text) { append_field(out, text); };
  for (const auto& spec : specs_) {
    field(spec.name);
    switch (spec.kind) {
      case OptionKind::kText:
      case OptionKind::kPath: {
        const std::optional<std::string> given = text(spec.name);
        // The "=" keeps a missing value apart from a typed dash: absent gives "-", a given "-"
        // gives "=-".
        field(given ? "=" + *given : "-");
        break;
      }
      case OptionKind::kFlag:
      case OptionKind::kFlagPair:
        field(flag(spec.name) ? "1" : "0");
        break;
      case OptionKind::kRepeated: {
        const std::vector<std::string> all = values(spec.name);
        // The count fixes where the values end, so a value that looks like the next option's name
        // cannot be mistaken for it.
        field(std::to_string(all.size()));
        for (const auto& value : all) field(value);
        break;
      }
    }
  }
  field(argument_);
  return out;
}

void ParsedOptions::add(std::string_view name, std::string value) {
  spec(name);
  given_[std::string(name)].push_back(std::move(value));
}

namespace {

// Function-local so that registrations from any translation unit find it
// constructed, whatever the order of static initialisation.
std::vector<std::unique_ptr<Command>>& registry() {
  static std::vector<std::unique_ptr<Command>> commands;
  return commands;
}

}  // namespace

CommandRegistration::CommandRegistration(Command command) {
  registry().push_back(std::make_unique<Command>(std::move(command)));
}

std::vector<const Command*> command_table() {
  std::vector<const Command*> table;
  for (const auto& command : registry()) table.push_back(command.get());
  // Equal orders fall back to the name, so the table does not depend on the order in which static
  // objects in different translation units were constructed.
  std::stable_sort(table.begin(), table.end(), [](const Command* a, const Command* b) {
    return a->order != b->order ? a->order < b->order : a->name < b->name;
  });
  return table;
}

// Hidden commands are found too. If two share a name, the one registered first is returned.
const Command* find_command(std::string_view name) {
  for (const auto& command : registry()) {
    if (command->name == name) return command.get();
  }
  return nullptr;
}

std::filesystem::path resolve_project_dir(const std::string& value) {
  // An empty value names the working directory, as "." does.
  auto resolved = std::filesystem::weakly_canonical(std::filesystem::absolute(value.empty() ? "." : value));
  // The part that does not exist keeps a trailing separator ("/work/new/");
  // drop it so the same directory always prints the same way.
  if (!resolved.has_filename() && resolved != resolved.root_path()) resolved = resolved.parent_path();
  return resolved;
}

}  // namespace tembro
