// What `tembro graph` prints in each format, on valid, empty and invalid projects.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Runs the real executable's graph command on fixture projects and on temporary ones, and compares
// its exit status and output. The fixtures supply one project with stored expected files and one
// whose names collide in Mermaid. The invalid projects are built by copying valid fixture texts
// into a fresh directory and then adding or replacing one file. Status 0 goes with a printed
// graph, 1 with a project that fails validation and 2 with a refused option value.
const fs::path FIXTURES = fs::path(TEMBRO_SOURCE_DIR) / "tests/fixtures/graph";
constexpr const char* FAILURE_LINE = "Validation failed. Run `tembro validate` for details.\n";

// Reads in binary mode so the comparison is byte for byte. A path that cannot be opened gives an
// empty string, not an exception, so a missing expected file shows up as a mismatch with the
// output.
std::string read_file(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

// Passes the project by option, so the result does not depend on the directory the tests run in.
CliResult graph(const fs::path& project, const std::string& format) {
  return run_tembro({"graph", "--project-dir", project.string(), "--format", format});
}

TEST(GraphCommand, WorkedExampleInEveryFormat) {
  const fs::path project = FIXTURES / "worked_example";
  const std::pair<const char*, const char*> cases[] = {
      {"text", "expected.txt"}, {"json", "expected.json"}, {"mermaid", "expected.mmd"}};
  for (auto [format, expected] : cases) {
    const CliResult result = graph(project, format);
    EXPECT_EQ(result.status, 0) << format << ": " << result.err;
    EXPECT_EQ(result.out, read_file(project / expected)) << format;
    EXPECT_EQ(result.err, "") << format;
  }
  // Text is the default format, and the project directory defaults to the working directory.
  const CliResult default_format = run_tembro({"graph"}, {.cwd = project});
  // Neither option is given here, so matching expected.txt proves both defaults at once.
  EXPECT_EQ(default_format.status, 0) << default_format.err;
  EXPECT_EQ(default_format.out, read_file(project / "expected.txt"));
}

TEST(GraphCommand, LocalModelsLabelsAsWrittenAndSharedMermaidIds) {
  const fs::path project = FIXTURES / "labels";
  const CliResult text = graph(project, "text");
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  // The five nodes are one local model, two operations and two shared models. system_health takes
  // part in no edge, so it adds to the count without appearing in a line below. Edges are ordered
  // by source and then target, and a ref keeps the spelling of its contract, with or without the
  // "$".
  EXPECT_EQ(text.out,
            "Dependency Graph Summary\n"
            "Nodes: 5\n"
            "Edges: 3\n"
            "Unresolved: 0\n"
            "\n"
            "Edges:\n"
            "- local_model:orders_create_order.Line -> shared_model:a.b (ref=a.b)\n"
            "- operation:orders_create_order -> local_model:orders_create_order.Line (ref=Line)\n"
            "- operation:orders_create_order -> shared_model:a_b (ref=$a_b)\n"
            "\n"
            "Unresolved:\n"
            "- (none)\n");

  const CliResult mermaid = graph(project, "mermaid");
  EXPECT_EQ(mermaid.status, 0) << mermaid.err;
  // The shared models a.b and a_b are declared under the same Mermaid id and differ just in their
  // labels. The two edges that reach them therefore point at the same id, although their targets
  // are different models.
  EXPECT_EQ(mermaid.out,
            "graph TD\n"
            "    local_model_orders_create_order_Line[\"local_model:orders_create_order.Line (local_model)\"]\n"
            "    operation_orders_create_order[\"operation:orders_create_order (operation)\"]\n"
            "    operation_system_health[\"operation:system_health (operation)\"]\n"
            "    shared_model_a_b[\"shared_model:a.b (shared_model)\"]\n"
            "    shared_model_a_b[\"shared_model:a_b (shared_model)\"]\n"
            "    local_model_orders_create_order_Line -->|\"a.b\"| shared_model_a_b\n"
            "    operation_orders_create_order -->|\"Line\"| local_model_orders_create_order_Line\n"
            "    operation_orders_create_order -->|\"$a_b\"| shared_model_a_b\n");

  const CliResult json = graph(project, "json");
  EXPECT_EQ(json.status, 0) << json.err;
  // JSON keeps the full ids, so the two shared models stay distinct here. The nodes are sorted by
  // id, with "a.b" ahead of "a_b" because "." sorts before "_". The local model alone carries
  // owner_operation_id.
  EXPECT_EQ(
      json.out,
      "{\"format\": \"json\", \"summary\": {\"nodes\": 5, \"edges\": 3, \"unresolved\": 0}, \"nodes\": ["
      "{\"id\": \"local_model:orders_create_order.Line\", \"kind\": \"local_model\", \"location\": "
      "\"orders/create_order.yaml\", \"owner_operation_id\": \"orders_create_order\"}, "
      "{\"id\": \"operation:orders_create_order\", \"kind\": \"operation\", \"location\": "
      "\"orders/create_order.yaml\"}, "
      "{\"id\": \"operation:system_health\", \"kind\": \"operation\", \"location\": \"system/health.yaml\"}, "
      "{\"id\": \"shared_model:a.b\", \"kind\": \"shared_model\", \"location\": \"a/x.yaml\"}, "
      "{\"id\": \"shared_model:a_b\", \"kind\": \"shared_model\", \"location\": \"a_b.yaml\"}], \"edges\": ["
      "{\"source\": \"local_model:orders_create_order.Line\", \"target\": \"shared_model:a.b\", \"ref\": \"a.b\", "
      "\"location\": \"orders/create_order.yaml:local_models.Line.properties.total.$ref\"}, "
      "{\"source\": \"operation:orders_create_order\", \"target\": \"local_model:orders_create_order.Line\", "
      "\"ref\": \"Line\", \"location\": \"orders/create_order.yaml:response.body.items\"}, "
      "{\"source\": \"operation:orders_create_order\", \"target\": \"shared_model:a_b\", \"ref\": \"$a_b\", "
      "\"location\": \"orders/create_order.yaml:request.body.$ref\"}], \"unresolved\": []}\n");
}

TEST(GraphCommand, EmptyProjectPrintsAnEmptyGraph) {
  TempDir project;
  const CliResult text = graph(project.path(), "text");
  EXPECT_EQ(text.status, 0) << text.err;
  // Having no contracts counts as valid: the status is 0 and the empty sections say "(none)".
  EXPECT_EQ(
      text.out,
      "Dependency Graph Summary\nNodes: 0\nEdges: 0\nUnresolved: 0\n\nEdges:\n- (none)\n\nUnresolved:\n- (none)\n");
  const CliResult json = graph(project.path(), "json");
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"format\": \"json\", \"summary\": {\"nodes\": 0, \"edges\": 0, \"unresolved\": 0}, \"nodes\": [], "
            "\"edges\": [], \"unresolved\": []}\n");
  const CliResult mermaid = graph(project.path(), "mermaid");
  EXPECT_EQ(mermaid.status, 0) << mermaid.err;
  EXPECT_EQ(mermaid.out, "graph TD\n");
}

TEST(GraphCommand, InvalidProjectPrintsOnlyTheFailureLine) {
  const std::string operation = read_file(FIXTURES / "worked_example/.tembro/contracts/billing/get_invoice.yaml");
  const std::string invoice = read_file(FIXTURES / "worked_example/.tembro/models/billing/invoice.yaml");
  struct Case {
    const char* name;
    const char* path;
    std::string text;
  };
  // The first and third cases add a file beside the valid pair. The second replaces the valid
  // invoice, and its appended line relies on the indentation at the end of the fixture to land
  // inside the last mapping. The third leaves a YAML list unclosed.
  const Case cases[] = {
      {"shared model in the contracts directory", ".tembro/contracts/billing/invoice.yaml", invoice},
      {"unresolved reference", ".tembro/models/billing/invoice.yaml", invoice + "    customer: $Customer\n"},
      {"schema finding", ".tembro/contracts/billing/broken.yaml", "method: [\n"},
  };
  for (const auto& c : cases) {
    TempDir project;
    project.write(".tembro/contracts/billing/get_invoice.yaml", operation);
    project.write(".tembro/models/billing/invoice.yaml", invoice);
    // Must come after the two valid files, since the second case writes to the same path as the
    // invoice.
    project.write(c.path, c.text);
    for (const char* format : {"text", "json", "mermaid"}) {
      const CliResult result = graph(project.path(), format);
      EXPECT_EQ(result.status, 1) << c.name << " " << format;
      // The line goes to stdout and is all of it, so even the json format gives no JSON for an
      // invalid project.
      EXPECT_EQ(result.out, FAILURE_LINE) << c.name << " " << format;
    }
  }
}

TEST(GraphCommand, RefusesAnUnknownFormat) {
  TempDir project;
  const CliResult result = graph(project.path(), "dot");
  // An empty project would give 0, so the 2 comes from the format value.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace tembro::testing
