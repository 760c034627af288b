/*
 * Builds a throwaway git repository with one contract, commits and tags it, then runs the built
 * executable's baseline command there and checks its status, messages and files. Usage mistakes
 * and an unknown ref come before the first save, so the check for an absent cache directory means
 * something; showing the baseline comes last because it needs the saved file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "infrastructure/process/process_runner.h"

namespace tembro::testing {
namespace {

/// Runs git in `dir` with no system or user configuration; the test fails when git does.
void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
  // These settings go in front of the subcommand, the place where git reads global options. The
  // identity lets a commit succeed with no configuration, and signing is off so that no key is
  // needed.
  args.insert(args.begin(), {"-c", "user.name=Test", "-c", "user.email=test@example.com", "-c", "commit.gpgSign=false",
                             "-c", "tag.gpgSign=false"});
  const ProcessResult result = run_process("git", args, std::nullopt, dir);
  // A fatal assertion leaves just this helper; the calling test carries on with its next line.
  ASSERT_TRUE(result.started && result.exit_status == 0) << result.standard_error;
}

TEST(BaselineCommand, SavesAndShowsTheCacheOfARef) {
  TempDir repo_dir;
  repo_dir.write(".tembro/contracts/orders/get_order.yaml",
                 "method: GET\npath: /orders\nauth: public\ndescription: Lists orders.\nintent: read\n"
                 "access_pattern: none\nresponse:\n  status: 200\n  body: {type: object}\nerrors: []\n");
  git(repo_dir.path(), {"init", "-q"});
  git(repo_dir.path(), {"add", "-A"});
  git(repo_dir.path(), {"commit", "-q", "-m", "first"});
  git(repo_dir.path(), {"tag", "v1"});

  const CliResult missing = run_tembro({"baseline"}, {.cwd = repo_dir.path()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("Missing argument 'ACTION'"), std::string::npos) << missing.err;
  EXPECT_EQ(run_tembro({"baseline", "drop"}, {.cwd = repo_dir.path()}).status, 2);

  const CliResult unknown = run_tembro({"baseline", "save", "--ref", "v9"}, {.cwd = repo_dir.path()});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_NE(unknown.err.find("v9"), std::string::npos) << unknown.err;
  // The refused save must not leave even an empty cache directory.
  EXPECT_FALSE(std::filesystem::exists(repo_dir.path() / ".tembro/cache"));

  const CliResult saved = run_tembro({"baseline", "save", "--ref", "v1"}, {.cwd = repo_dir.path()});
  EXPECT_EQ(saved.status, 0) << saved.err;
  EXPECT_EQ(saved.out, "Saved baseline v1 to .tembro/cache/baseline/v1.json: 1 operations, 0 shared models\n");
  const CliResult shown = run_tembro({"baseline", "show", "--ref=v1"}, {.cwd = repo_dir.path()});
  EXPECT_EQ(shown.status, 0) << shown.err;
  // The operation's name follows from the contract's place: orders/get_order.yaml is shown as
  // orders_get_order.
  EXPECT_EQ(shown.out,
            "Baseline cache: .tembro/cache/baseline/v1.json\nRef: v1\nContracts: held (0 shared models)\n"
            "Operations: 1\n  orders_get_order\n");
}

}  // namespace
}  // namespace tembro::testing
