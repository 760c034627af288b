// `tembro gen` killed while it writes a large tree, and `diff`/`gen` runs
// whose planning fails: what is left on disk, what the user is told.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "cli/invoice_contract.h"

namespace tembro::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* CONFIG = PLAIN_GEN_CONFIG;

/// Starts the executable with its output discarded and returns at once.
pid_t start_tembro(const std::vector<std::string>& args) {
  std::vector<std::string> texts{TEMBRO_BINARY};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(126);
    ::execv(TEMBRO_BINARY, argv.data());
    ::_exit(127);
  }
  return pid;
}

/// The exit status of a child that has ended (128 + signal when killed), or
/// absent while it runs.
std::optional<int> ended(pid_t pid, bool wait) {
  int status = 0;
  const pid_t done = ::waitpid(pid, &status, wait ? 0 : WNOHANG);
  if (done != pid) return std::nullopt;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

std::size_t count_files(const fs::path& root) {
  std::error_code error;
  std::size_t count = 0;
  for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error)) {
    ++count;
  }
  return count;
}

std::vector<std::string> temporary_leftovers(const fs::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos) out.push_back(entry.path().lexically_relative(root).string());
  }
  return out;
}

TEST(GenInterrupted, KilledWhileWritingTheNextRunCompletesTheTreeAndLeavesNoTemporaryFile) {
  constexpr int OPERATIONS = 2000;
  TempDir project;
  const CliResult made =
      run_program("/usr/bin/env", {"python3", std::string(TEMBRO_SOURCE_DIR) + "/bench/validate/generate_project.py",
                                   "--operations", std::to_string(OPERATIONS), project.path().string()});
  ASSERT_EQ(made.status, 0) << made.err;
  project.write(".tembro/config.toml", CONFIG);
  const std::vector<std::string> gen = {"gen", "--baseline-ref", "rel-1", "--project-dir", project.path().string()};

  // Kill the run once a part of the tree is on disk: each operation makes
  // four modules, so the writing is then well under way and far from done.
  const pid_t pid = start_tembro(gen);
  std::optional<int> status;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!(status = ended(pid, false)) && std::chrono::steady_clock::now() < give_up) {
    if (count_files(project.path() / "gen") >= OPERATIONS) {
      ::kill(pid, SIGKILL);
      status = ended(pid, true);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!status) {
    ::kill(pid, SIGKILL);
    status = ended(pid, true);
  }
  // A fast machine may finish first; the state after the next run is what counts.
  EXPECT_TRUE(*status == 128 + SIGKILL || *status == 0) << *status;
  if (*status == 128 + SIGKILL) {
    EXPECT_FALSE(fs::exists(project.path() / ".tembro/release-state.json")) << "written only after every file";
  }

  const CliResult again = run_tembro(gen);
  EXPECT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("(drift-status: no-drift)"), std::string::npos) << again.out;
  const CliResult check = run_tembro({"gen", "--check", "--project-dir", project.path().string()});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No drift (drift-status: no-drift)"), std::string::npos) << check.out;
  EXPECT_EQ(temporary_leftovers(project.path()), std::vector<std::string>{});
  EXPECT_EQ(project.read(".tembro/release-state.json"), "{\"release_number\": 1, \"baseline_ref\": \"rel-1\"}");
}

TEST(GenerationCommands, ErrorsRaisedWhilePlanningAreUnhandledErrors) {
  const struct {
    const char* name;
    const char* config;
    const char* link_to_outside;  // a path below the project made a link out of it
    const char* message;
  } cases[] = {
      {"generated directory outside the project",
       "[generator]\ngenerated_dir = \"../outside\"\npostprocess = \"none\"\nscaffold = false\n", nullptr,
       "path must stay inside project directory"},
      {"generated directory linked outside", CONFIG, "gen", "path must stay inside project directory"},
      // The formatter is looked up while the texts are planned.
      {"formatter missing", "[generator]\ngenerated_dir = \"gen\"\npostprocess = \"ruff\"\nscaffold = false\n", nullptr,
       "Postprocess failed: formatter 'ruff' is not installed."},
  };
  for (const auto& c : cases) {
    for (const std::string command : {"diff", "gen"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + command);
      TempDir project;
      TempDir outside;
      project.write(".tembro/config.toml", c.config);
      project.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
      if (c.link_to_outside != nullptr) fs::create_symlink(outside.path(), project.path() / c.link_to_outside);
      const CliResult result =
          run_tembro({command, "--baseline-ref", "rel-1"}, {.cwd = project.path(), .env = {{"PATH", "/nonexistent"}}});
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.err.rfind("Error: ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(fs::is_empty(outside.path()));
      EXPECT_FALSE(fs::exists(project.path() / ".tembro/release-state.json"));
    }
  }
}

// Each construct of a project template is bounded on its own; nesting them is
// bounded by the render's work budget, so the run ends with an error instead of
// running for hours (ten billion passes here). Small ranges keep this run's
// memory low: the peak of every child of this test program is measured later.
TEST(GenerationCommands, TemplateWithNestedLoopsEndsWithAnErrorNamingIt) {
  TempDir project;
  project.write(".tembro/config.toml", CONFIG);
  project.write(".tembro/contracts/billing/get_invoice.yaml", INVOICE_CONTRACT);
  project.write(".tembro/templates/generated_operation_map.py.j2",
                "{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}\n");
  const CliResult result = run_tembro({"gen", "--baseline-ref", "rel-1", "--project-dir", project.path().string()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err.rfind("Error: Template 'generated_operation_map.py.j2' failed: work budget of ", 0), 0u)
      << result.err;
  EXPECT_FALSE(fs::exists(project.path() / "gen"));
}

}  // namespace
}  // namespace tembro::testing
