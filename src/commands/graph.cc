// `tembro graph`: prints the dependency graph of a valid project as text, JSON or Mermaid.

#include <cstdio>
#include <string>

#include "application/services/graph_render.h"
#include "application/services/graph_service.h"
#include "cli/command.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"

namespace tembro {
namespace {

// Loads a project through the graph service and prints the resulting graph to standard output in
// one of three renderings. run_graph stops with status 1 when the project is invalid, so the
// renderers see only graphs the service marked valid. Output goes through write_line, which adds
// the final newline and flushes.
void write_line(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int run_graph(const ParsedOptions& options) {
  const auto project_dir = options.project_dir();
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const YamlContractLoader contract_loader;
  const GraphResult result = GraphService(contract_loader, config_loader).run(project_dir);
  // The findings themselves are `validate`'s to show.
  if (!result.valid) {
    // This notice goes to standard output like the graph itself, so a script has to check the exit
    // status before parsing what it reads.
    write_line("Validation failed. Run `tembro validate` for details.");
    return 1;
  }
  const std::string format = options.value("--format");
  if (format == "json") {
    write_line(render_json_graph(result.graph));
  } else if (format == "mermaid") {
    // Text is the fallback branch: a format added to the option's choices without a branch here
    // would be printed as text.
    write_line(render_mermaid_graph(result.graph));
  } else {
    write_line(render_text_graph(result.graph));
  }
  return 0;
}

const CommandRegistration registration{{
    .name = "graph",
    .help = "Inspect contract dependency graph",
    .order = 30,
    .options = {project_dir_option(),
                choice_option("--format", {"text", "json", "mermaid"}, "text", "Graph output format.")},
    .run = run_graph,
}};

}  // namespace
}  // namespace tembro
