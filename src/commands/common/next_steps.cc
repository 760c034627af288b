/*
 * Builds the advice shown to a user who has no usable baseline yet, and writes it to standard
 * error. The list of ways to get a baseline is shared by the hint after a stopped gen and by the
 * steps after init, so both give the same commands. An empty hint means there is nothing to say,
 * and write_hint accepts it without output.
 */
#include "commands/common/next_steps.h"

#include <cstdio>
#include <vector>

namespace tembro {
namespace {

constexpr std::string_view BASELINE_MISSING = "config.baseline-missing";
constexpr std::string_view BASELINE_INVALID = "config.baseline-invalid";

// The ways to give gen a baseline, each line indented by `indent`.
std::string baseline_ways(bool saved_baselines, const std::string& indent) {
  std::vector<std::string> lines = {
      "- commit the project to git; gen then compares with the last commit:",
      "    git init && git add -A && git commit -m \"API contracts\"",
      "- or name the baseline, a tag or commit of this repository:",
      "    tembro gen --baseline-ref v1.0",
  };
  // The save command is offered only when the caller says it exists, so the advice never names a
  // command the user cannot run.
  if (saved_baselines) {
    lines.push_back("- or save one without git history:");
    lines.push_back("    tembro baseline save");
  }
  std::string text;
  for (const auto& line : lines) text += indent + line + "\n";
  return text;
}

}  // namespace

std::string missing_baseline_hint(const std::vector<GenerationDiagnostic>& diagnostics, bool saved_baselines) {
  // The first matching diagnostic decides the wording; later ones are ignored, so at most one hint
  // is returned.
  for (const auto& diagnostic : diagnostics) {
    if (diagnostic.code == BASELINE_MISSING) {
      return "hint: gen compares the contracts with a baseline before writing, and found none. Either:\n" +
             baseline_ways(saved_baselines, "  ");
    }
    if (diagnostic.code == BASELINE_INVALID) {
      return "hint: gen could not read the baseline: the project must be inside a git repository, and the ref must "
             "exist there. Either:\n" +
             baseline_ways(saved_baselines, "  ");
    }
  }
  return {};
}

std::string init_next_steps(bool saved_baselines) {
  return "Next steps:\n"
         "  1. Edit or add contracts under .tembro/contracts/ and check them:  tembro validate\n"
         "  2. Give gen a baseline to compare with:\n" +
         baseline_ways(saved_baselines, "     ") +
         "  3. Generate the application:  tembro gen\n"
         "  Editor support: tembro schema operation > .tembro/operation.schema.json\n";
}

void write_hint(const std::string& text) {
  if (text.empty()) return;
  // Standard output may be buffered, so it is flushed first to keep the hint after the results
  // when both streams reach the same terminal.
  std::fflush(stdout);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace tembro
