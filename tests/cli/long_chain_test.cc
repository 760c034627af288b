// A long chain of local models in one operation validates and graphs with
// memory that grows with the chain, not with its square.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "cli/cli_runner.h"

namespace tembro::testing {
namespace {

constexpr int kChainLength = 20000;

std::string model_name(int index) {
  char name[16];
  std::snprintf(name, sizeof name, "L%05d", index);
  return name;
}

// One operation whose response refers to L00000, and local models L00000 ...
// each referring to the next; the last refers to `last_target`, or to nothing.
std::string chain_contract(const std::string& last_target) {
  std::string text =
      "method: GET\n"
      "path: /chain\n"
      "auth: public\n"
      "summary: Chain\n"
      "description: A long chain of local models.\n"
      "intent: read\n"
      "access_pattern: cached\n"
      "response:\n"
      "  status: 200\n"
      "  body:\n"
      "    type: object\n"
      "    properties:\n"
      "      head: $L00000\n"
      "errors:\n"
      "  - code: NOT_FOUND\n"
      "    http_status: 404\n"
      "local_models:\n";
  for (int i = 0; i < kChainLength; ++i) {
    text += "  " + model_name(i) + ":\n    type: object\n    properties:\n";
    if (i + 1 < kChainLength) {
      text += "      next: $" + model_name(i + 1) + "\n";
    } else if (!last_target.empty()) {
      text += "      next: $" + last_target + "\n";
    } else {
      text += "      last:\n        type: string\n";
    }
  }
  return text;
}

long peak_child_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss;  // the largest of the children waited for so far
}

TEST(LongChain, TwentyThousandLocalModelsValidateAndGraph) {
  TempDir project;
  project.write(".tembro/contracts/chain.yaml", chain_contract(""));

  const CliResult validated = run_tembro({"validate", "--project-dir", project.path().string()});
  EXPECT_EQ(validated.status, 0) << validated.err;
  EXPECT_EQ(validated.out, "Contracts valid. Operations: 1\n");

  const CliResult graph = run_tembro({"graph", "--project-dir", project.path().string()});
  EXPECT_EQ(graph.status, 0) << graph.err;
  const std::string summary = "Dependency Graph Summary\nNodes: 20001\nEdges: 20000\nUnresolved: 0\n";
  EXPECT_EQ(graph.out.substr(0, summary.size()), summary);

  // Closing the chain makes one cycle through every model, found without
  // exhausting the call stack.
  project.write(".tembro/contracts/chain.yaml", chain_contract(model_name(0)));
  const CliResult cycle = run_tembro({"validate", "--project-dir", project.path().string()});
  EXPECT_EQ(cycle.status, 1) << cycle.err;
  EXPECT_EQ(cycle.out.rfind("ERROR validation.CONTRACT_REFERENCE_CYCLE Reference cycle detected: "
                            "local_model:chain.L00000 -> local_model:chain.L00001 -> ",
                            0),
            0u)
      << cycle.out.substr(0, 200);
  EXPECT_NE(cycle.out.find("local_model:chain.L19999 -> local_model:chain.L00000. (chain.yaml, "
                           "rule=semantic.model_graph.acyclic)\n"),
            std::string::npos);

  // Each edge once held every local model name: gigabytes at this length.
  EXPECT_LT(peak_child_kib(), 1024L * 1024L) << "KiB";
}

}  // namespace
}  // namespace tembro::testing
