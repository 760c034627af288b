// Runs of diff and gen on one project at the same time: applies take turns,
// readers wait for a writer, and a run that waits says so and gives up in time.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/invoice_contract.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

// Every test in this file starts from this configuration; its `gen/` is the directory whose
// absence the timeout test checks.
constexpr const char* CONFIG = PLAIN_GEN_CONFIG;

// Swaps the whole description line, newline included, so `description` has to be a one-line YAML
// value. Passing "Get invoice" gives the contract back unchanged; if the base contract lost that
// line, `replace` would throw `std::out_of_range`.
std::string contract_with_description(const std::string& description) {
  std::string text = INVOICE_CONTRACT;
  const std::string old = "description: Get invoice\n";
  text.replace(text.find(old), old.size(), "description: " + description + "\n");
  return text;
}

TEST(ProjectLock, ConcurrentAppliesOfOneChangeApplyItOnceAndRaiseTheReleaseOnce) {
  TempDir project;
  project.write(".tembro/config.toml", CONFIG);
  project.write(".tembro/contracts/billing/get_invoice.yaml", contract_with_description("Get invoice"));
  const std::vector<std::string> gen = {"gen", "--baseline-ref", "rel-1", "--project-dir", project.path().string()};
  // This first apply sets release number 1, which the rounds below count from, so the test stops
  // here if it fails.
  ASSERT_EQ(run_tembro(gen).status, 0);

  for (int round = 1; round <= 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    // A new description per round leaves one pending change for the four runs to compete for; with
    // the text unchanged, each would find nothing to apply.
    project.write(".tembro/contracts/billing/get_invoice.yaml",
                  contract_with_description("Get invoice, revision " + std::to_string(round)));
    // Sized before the threads start and not resized afterwards: each thread writes through a
    // reference to its own element, so the results need no mutex. They are read only after the
    // joins.
    std::vector<CliResult> results(4);
    std::vector<std::thread> runs;
    for (auto& result : results) runs.emplace_back([&] { result = run_tembro(gen); });
    for (auto& run : runs) run.join();

    int applied = 0;
    for (const auto& result : results) {
      EXPECT_EQ(result.status, 0) << result.out << result.err;
      // The runs that got the lock later report zero changes. Output without this phrase counts as
      // an apply, so unexpected text also fails the check for exactly one.
      if (result.out.find("Applied changes: 0 ") == std::string::npos) ++applied;
    }
    EXPECT_EQ(applied, 1);
    // Round 1 must leave 2 and round 20 must leave 21; if all four runs raised the number, round 1
    // would already leave 5.
    EXPECT_EQ(project.read(".tembro/release-state.json"),
              "{\"release_number\": " + std::to_string(round + 1) + ", \"baseline_ref\": \"rel-1\"}");
    const CliResult check = run_tembro({"gen", "--check", "--project-dir", project.path().string()});
    EXPECT_EQ(check.status, 0) << check.out;
  }
}

/// Holds the project's lock as another run would, until destroyed.
class HeldLock {
 public:
  // `flock` ties the lock to this open file, so it conflicts with the file a child run opens
  // itself. `O_CREAT` lets it work before any run has made the lock file, but `.tembro` must
  // exist. `O_CLOEXEC` keeps started programs from inheriting the descriptor and holding the lock
  // longer.
  HeldLock(const fs::path& project, int operation) {
    fd_ = ::open((project / ".tembro/tembro.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, operation), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_ = -1;
};

TEST(ProjectLock, ARunThatWaitsSaysSoAndGivesUpAtTheTimeout) {
  TempDir project;
  project.write(".tembro/config.toml", CONFIG);
  project.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
  const std::string dir = project.path().string();
  // `held` is the lock the test takes and `waits` whether the run must block on it. A shared lock
  // stops an apply but lets another reader through.
  const struct {
    const char* name;
    int held;
    std::vector<std::string> args;
    bool waits;
  } cases[] = {
      {"diff behind an apply", LOCK_EX, {"diff", "--baseline-ref", "rel-1"}, true},
      {"check behind an apply", LOCK_EX, {"gen", "--check"}, true},
      {"apply behind a reader", LOCK_SH, {"gen", "--baseline-ref", "rel-1"}, true},
      {"diff beside a reader", LOCK_SH, {"diff", "--baseline-ref", "rel-1"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Released at the end of each iteration. Were it still held, the second case's exclusive
    // `flock` would block forever, as it has no timeout.
    const HeldLock other(project.path(), c.held);
    std::vector<std::string> args = c.args;
    for (const char* extra : {"--lock-timeout", "1.5", "--project-dir"}) args.push_back(extra);
    args.push_back(dir);
    const CliResult result = run_tembro(args);
    if (c.waits) {
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err,
                "Waiting for another tembro run on this project to finish (lock .tembro/tembro.lock)...\n"
                "Error: Timed out after 1.5 s waiting for another tembro run on this project to finish "
                "(lock .tembro/tembro.lock).\n");
    } else {
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.err, "");
    }
  }
  EXPECT_FALSE(fs::exists(project.path() / "gen")) << "a run that gave up wrote nothing";

  // No lock is held here, and status 2 separates a rejected argument from the status 1 of a
  // timeout.
  for (const char* bad : {"soon", "-1", "1.", "", "99999999"}) {
    const CliResult result = run_tembro({"diff", "--lock-timeout", bad, "--project-dir", dir});
    EXPECT_EQ(result.status, 2) << bad;
    EXPECT_NE(result.err.find("Invalid lock timeout '" + std::string(bad) + "'"), std::string::npos) << result.err;
  }
}

TEST(ProjectLock, EveryRunClearsTheReleaseStateTemporariesOfKilledRuns) {
  TempDir project;
  project.write(".tembro/config.toml", CONFIG);
  project.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
  // The process id of a run that has ended.
  const pid_t dead = ::fork();
  // `_exit` skips the exit handlers and stdio flushing the child copied from the test process. The
  // wait that follows reaps it; until then its process id would still exist as a zombie.
  if (dead == 0) ::_exit(0);
  ::waitpid(dead, nullptr, 0);
  const std::string leftover = ".tembro/.release-state.json.tmp-" + std::to_string(dead) + "-1";
  const std::string live = ".tembro/.release-state.json.tmp-" + std::to_string(::getpid()) + "-1";
  // Both files hold equally cut-off JSON, so only the process id in the name tells them apart: the
  // child's has ended, this test's is running.
  project.write(leftover, "{\"release_number\": 7");
  project.write(live, "{\"release_number\": 8");

  const CliResult result = run_tembro({"diff", "--baseline-ref", "rel-1", "--project-dir", project.path().string()});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_FALSE(fs::exists(project.path() / leftover));
  EXPECT_TRUE(fs::exists(project.path() / live)) << "a write still under way is left alone";
}

}  // namespace
}  // namespace tembro::testing
