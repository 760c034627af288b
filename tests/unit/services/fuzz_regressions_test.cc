// Inputs that once broke the contract pipeline, and hostile inputs it must
// survive: each must give findings or a clean result, never a crash or hang.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/validate/contract_pipeline.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// The findings for a kept input are ignored, so a file passes once its check returns. An exception
// fails the test, and a crash or hang stops the run.
TEST(ContractPipeline, KeptFuzzInputsRunClean) {
  const fs::path dir = fs::path(TEMBRO_SOURCE_DIR) / "tests/fuzz/validate/regressions";
  // Counts the files really checked: a directory that is empty or holds just the README would
  // otherwise pass without testing anything.
  std::size_t count = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename() == "README") continue;
    std::ifstream stream(entry.path(), std::ios::binary);
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    // Adds the file name to failures reported while this input is checked.
    SCOPED_TRACE(entry.path().filename().string());
    fuzzing::check_contract_text(buffer.str());
    ++count;
  }
  EXPECT_GT(count, 0u);
}

TEST(ContractPipeline, HostileDocumentsGiveFindings) {
  // Opens 200000 flow lists and closes none, to stress nesting depth.
  std::string deep_flow(200000, '[');
  std::string deep_block;
  // Line i is indented by i spaces, so each key nests in the one before it, 3000 levels deep.
  for (int i = 0; i < 3000; ++i) deep_block += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each letter names the previous list ten times: a holds 10 items, b stands for 100, and z for
  // 10^26 if aliases were expanded.
  for (char c = 'b'; c <= 'z'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  const std::string cases[] = {
      deep_flow,
      deep_block,
      bomb,
      std::string("\xff\xfe\x00junk", 7),
      "method: GET\npath: /x\n1: int key\n1.5: float key\ntrue: bool key\n~: null key\n2024-01-01: date key\n"
      "request: {path: {type: object, properties: {1: {type: string}, false: x}}}\nlocal_models: {2: {type: object}}\n",
      "method: GET\n? [a, b]\n: list key\n",
      // A schema node that contains itself through an alias.
      "method: GET\npath: /x\nauth: public\ndescription: d\nintent: read\naccess_pattern: none\nerrors: []\n"
      "response:\n  status: 200\n  body: &node\n    type: object\n    properties:\n      child: *node\n",
      "%YAML 1.1\n--- a\n--- b\n",
  };
  for (const std::string& text : cases) {
    EXPECT_GT(fuzzing::check_contract_text(text), 0u) << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace tembro
