// `tembro schema KIND`: the JSON Schema of one file kind, for editors.

#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "infrastructure/editor_schema/editor_schema.h"

namespace tembro {
namespace {

int run_schema(const ParsedOptions& options) {
  std::cout << editor_schema_json(*editor_schema_kind(options.argument()));
  return 0;
}

const CommandRegistration registration{{
    .name = "schema",
    .help = "Print the JSON Schema of a contract or configuration file, for editors",
    .order = 70,
    .argument = "KIND",
    .argument_choices = std::vector<std::string>(std::begin(EDITOR_SCHEMA_NAMES), std::end(EDITOR_SCHEMA_NAMES)),
    .run = run_schema,
}};

}  // namespace
}  // namespace tembro
