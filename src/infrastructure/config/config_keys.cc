/*
 * Describes the configuration's sections and keys in constant tables and gives out views of them.
 * The tables live as long as the program, so the returned spans and pointers stay valid and need
 * no freeing. Keys are tied to their section by its name alone, so the spelling must agree between
 * the two tables.
 */
#include "infrastructure/config/config_keys.h"

namespace tembro {
namespace {

// The choice lists are named arrays because a key entry holds only a span over them and does not
// own the texts.
constexpr std::string_view POSTPROCESS_CHOICES[] = {"auto", "none", "ruff", "black"};
constexpr std::string_view SCAFFOLD_WRITE_POLICY_CHOICES[] = {"create-missing", "skip-existing", "fail-on-conflict"};
constexpr std::string_view COMPATIBILITY_POLICY_CHOICES[] = {"warn", "strict"};

using K = ConfigValueKind;

// The order here is the file order promised to callers. config_text writes its sections by hand in
// the same order, so a change here needs a matching one there.
constexpr ConfigSection SECTIONS[] = {
    {"paths", "Where project files live."},
    {"inputs", "Where the contracts are read from."},
    {"generator", "What gen writes and how."},
    {"evolution", "Compatibility checking against the baseline."},
    {"openapi", "The generated OpenAPI documentation."},
};

// Entries of kind kChoice name their list of choices; the others leave it empty. Within a section
// the order matches the lines config_text writes.
constexpr ConfigKey KEYS[] = {
    {"paths", "templates_dir", K::kPath, {}, "Project templates that override the built-in ones."},
    {"inputs", "contracts_dir", K::kPath, {}, "Root of the operation contracts."},
    {"inputs", "shared_models_dir", K::kPath, {}, "Root of the shared model contracts."},
    {"generator",
     "generated_dir",
     K::kRelativePath,
     {},
     "Root of the generated tree, relative to the project; rewritten by every gen."},
    {"generator", "postprocess", K::kChoice, POSTPROCESS_CHOICES,
     "Formatter for generated sources: `auto` uses ruff, else black, else none."},
    {"generator", "postprocess_timeout_seconds", K::kPositiveInteger, {},
     "Seconds a formatter may run on one batch of generated sources before the run fails."},
    {"generator", "scaffold", K::kFlag, {}, "Whether gen creates the integration scaffold (handlers live there)."},
    {"generator",
     "scaffold_dir",
     K::kRelativePath,
     {},
     "Root of the integration scaffold, relative to the project; yours to edit."},
    {"generator", "scaffold_write_policy", K::kChoice, SCAFFOLD_WRITE_POLICY_CHOICES,
     "What gen does with scaffold files that already exist."},
    {"evolution", "compatibility_policy", K::kChoice, COMPATIBILITY_POLICY_CHOICES,
     "`strict` fails diff and gen on breaking changes; `warn` only reports them."},
    {"evolution",
     "grace_period_releases",
     K::kPositiveInteger,
     {},
     "Releases that must pass between deprecating an operation and removing it."},
    {"evolution", "release_state_file", K::kPath, {}, "The release-state file that gen keeps."},
    {"openapi", "include_extensions", K::kFlag, {}, "Whether the OpenAPI documentation carries tembro's extensions."},
};

}  // namespace

std::span<const ConfigSection> config_sections() { return SECTIONS; }

std::span<const ConfigKey> config_keys() { return KEYS; }

// Both names must match exactly, case included. "inputs" with "contracts_dir" is found, but
// "generator" with "contracts_dir" gives nullptr, because a key counts only within its own
// section.
const ConfigKey* find_config_key(std::string_view section, std::string_view key) {
  for (const ConfigKey& entry : KEYS) {
    if (entry.section == section && entry.key == key) return &entry;
  }
  return nullptr;
}

}  // namespace tembro
