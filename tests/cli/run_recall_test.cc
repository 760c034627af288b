// A run of `diff` or `gen --check` that reads what an earlier run read prints
// what that run printed; any change that could alter the answer makes the run
// plan afresh, with the same output as a run that never kept anything.

#include "application/services/run_recall.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "application/services/run_recall_file.h"
#include "cli/cli_runner.h"
#include "cli/invoice_contract.h"
#include "infrastructure/process/process_runner.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* SHARED_MODEL =
    "contract_type: shared_model\nname: Summary\nmodel:\n  type: object\n  properties:\n    id:\n      type: string\n";

/// Marks every file it formats with the first line of the project's
/// pyproject.toml, so that a changed setting shows in the texts.
std::string fake_black(const std::string& version) {
  return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'black, " + version +
         "'; exit 0; fi\nmark=$(head -n 1 pyproject.toml 2>/dev/null)\n"
         "for f in \"$@\"; do [ \"$f\" = --quiet ] || echo \"# $mark\" >> \"$f\"; done\n";
}

const std::string RECALLED = "# recalled\n";

void git(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "commit.gpgSign=false",
                             "-c", "tag.gpgSign=false"});
  const ProcessResult result = run_process("git", args, std::nullopt, dir);
  ASSERT_TRUE(result.started && result.exit_status == 0) << result.standard_error;
}

/// A project generated with a fake black against a saved baseline, whose
/// last `gen --check` was kept. Settled, its files are older than the window
/// in which a file is named by its bytes, so that the key of a later run does
/// not depend on how long the runs took.
struct RecalledProject {
  TempDir dir;
  CliOptions options;
  std::string program = TEMBRO_BINARY;
  std::vector<std::string> check = {"gen", "--check", "--baseline-ref", "v1"};

  explicit RecalledProject(bool settled = false) {
    dir.write(".tembro/config.toml", with_postprocess(PLAIN_GEN_CONFIG, "\"black\""));
    dir.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
    dir.write("pyproject.toml", "[tool.black]\n");
    fs::permissions(dir.write("bin/black", fake_black("1")), fs::perms::owner_all);
    options = {.cwd = dir.path(),
               .env = {{"PATH", (dir.path() / "bin").string() + ":/usr/bin:/bin"},
                       {"GIT_CONFIG_NOSYSTEM", "1"},
                       {"GIT_CONFIG_GLOBAL", "/dev/null"}}};
    git(dir.path(), {"init", "-q"});
    git(dir.path(), {"add", "-A"});
    git(dir.path(), {"commit", "-q", "-m", "first"});
    git(dir.path(), {"tag", "v1"});
    EXPECT_EQ(run_tembro({"baseline", "save", "--ref", "v1"}, options).status, 0);
    const CliResult applied = run_tembro({"gen", "--baseline-ref", "v1"}, options);
    EXPECT_EQ(applied.status, 0) << applied.out << applied.err;
    if (settled)
      std::this_thread::sleep_for(std::chrono::nanoseconds(RECENT_CHANGE_NS) + std::chrono::milliseconds(100));
    const CliResult kept = run_tembro(check, options);
    EXPECT_EQ(kept.status, 0) << kept.out << kept.err;
    mark_kept_runs();
  }

  /// Every kept run's output gains a last line, so that a recalled run shows.
  void mark_kept_runs() const {
    const fs::path path = dir.path() / ".tembro/cache/generation/runs";
    std::vector<RecalledRun> runs = parse_recalled_runs(dir.read(".tembro/cache/generation/runs"));
    ASSERT_FALSE(runs.empty()) << "no run was kept";
    for (RecalledRun& run : runs) run.out += RECALLED;
    dir.write(".tembro/cache/generation/runs", recalled_runs_text(runs));
  }

  CliResult run() const { return run_program(program, check, options); }

  /// The run as a project that never kept anything answers it.
  CliResult afresh() const {
    fs::remove_all(dir.path() / ".tembro/cache/generation");
    return run();
  }
};

bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(RunRecall, AnUnchangedRunPrintsWhatTheLastOnePrinted) {
  const RecalledProject project(true);
  const CliResult again = project.run();
  EXPECT_EQ(again.status, 0);
  EXPECT_TRUE(ends_with(again.out, "No drift (drift-status: no-drift)\n" + RECALLED)) << again.out;

  // A diff is kept under its own key, and so is each output form.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"diff", "--baseline-ref", "v1"},
        std::vector<std::string>{"gen", "--check", "--baseline-ref", "v1", "--format", "json"}}) {
    const CliResult first = run_tembro(args, project.options);
    EXPECT_FALSE(ends_with(first.out, RECALLED)) << first.out;
    project.mark_kept_runs();
    const CliResult second = run_tembro(args, project.options);
    EXPECT_EQ(second.status, first.status);
    EXPECT_EQ(second.out, first.out + RECALLED);
    EXPECT_EQ(second.err, first.err);
  }
}

TEST(RunRecall, EveryChangeThatCouldAlterTheAnswerIsPlannedAfresh) {
  using Change = std::function<void(RecalledProject&)>;
  const auto replace_in = [](const TempDir& dir, const std::string& relative, const std::string& from,
                             const std::string& to) {
    std::string text = dir.read(relative);
    text.replace(text.find(from), from.size(), to);
    dir.write(relative, text);
  };
  const std::vector<std::pair<const char*, Change>> cases = {
      {"contract edited",
       [&](RecalledProject& p) {
         replace_in(p.dir, ".tembro/contracts/billing/get_invoice.yaml", "Get invoice", "Get the invoice");
       }},
      {"contract added",
       [](RecalledProject& p) { p.dir.write(".tembro/contracts/billing/get_receipt.yaml", INVOICE_CONTRACT); }},
      {"shared model added", [](RecalledProject& p) { p.dir.write(".tembro/models/summary.yaml", SHARED_MODEL); }},
      {"project template added",
       [](RecalledProject& p) { p.dir.write(".tembro/templates/generated_operation_map.py.j2", "# map\n"); }},
      {"configuration changed",
       [&](RecalledProject& p) { replace_in(p.dir, ".tembro/config.toml", "scaffold = false", "scaffold = true"); }},
      {"formatter setting changed", [](RecalledProject& p) { p.dir.write("pyproject.toml", "[tool.black] # 2\n"); }},
      {"formatter replaced at the same path with the same size",
       [](RecalledProject& p) {
         const fs::path black = p.dir.path() / "bin/black";
         const auto written = fs::last_write_time(black);
         p.dir.write("bin/black", fake_black("2"));
         fs::last_write_time(black, written + std::chrono::seconds(10));
       }},
      {"formatter found elsewhere on PATH",
       [](RecalledProject& p) {
         fs::permissions(p.dir.write("bin2/black", fake_black("1")), fs::perms::owner_all);
         p.options.env["PATH"] = (p.dir.path() / "bin2").string() + ":/usr/bin:/bin";
       }},
      {"generated file edited",
       [&](RecalledProject& p) { p.dir.write("gen/billing/routes/get_invoice.py", "# edited\n"); }},
      {"generated file deleted", [](RecalledProject& p) { fs::remove(p.dir.path() / "gen/openapi.json"); }},
      {"stale file in the generated tree", [](RecalledProject& p) { p.dir.write("gen/billing/old.py", "x = 1\n"); }},
      {"saved baseline removed",
       [](RecalledProject& p) { fs::remove(p.dir.path() / ".tembro/cache/baseline/v1.json"); }},
      {"release state changed",
       [&](RecalledProject& p) { replace_in(p.dir, ".tembro/release-state.json", "\"v1\"", "\"v2\""); }},
      {"another output form", [](RecalledProject& p) { p.check.push_back("--format=github"); }},
      {"another build of the program",
       [](RecalledProject& p) {
         p.program = (p.dir.path() / "bin/tembro-copy").string();
         fs::copy_file(TEMBRO_BINARY, p.program);
       }},
      {"damaged record",
       [&](RecalledProject& p) { replace_in(p.dir, ".tembro/cache/generation/runs", "No drift", "No drifT"); }},
  };
  for (const auto& [name, change] : cases) {
    RecalledProject project;
    change(project);
    const CliResult changed = project.run();
    EXPECT_FALSE(ends_with(changed.out, RECALLED)) << name << ": " << changed.out;
    const CliResult afresh = project.afresh();
    EXPECT_EQ(changed.status, afresh.status) << name;
    EXPECT_EQ(changed.out, afresh.out) << name;
    EXPECT_EQ(changed.err, afresh.err) << name;
  }
}

// Copied into another project, a record answers nothing there.
TEST(RunRecall, ARecordFromAnotherProjectIsNotUsed) {
  RecalledProject first;
  RecalledProject second;
  fs::copy_file(first.dir.path() / ".tembro/cache/generation/runs", second.dir.path() / ".tembro/cache/generation/runs",
                fs::copy_options::overwrite_existing);
  second.mark_kept_runs();
  // The copied record holds only the first project's runs.
  const CliResult run = second.run();
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(ends_with(run.out, RECALLED)) << run.out;
}

}  // namespace
}  // namespace tembro::testing
