/*
 * Runs the git wrapper against a real repository in a temporary directory and pins when its result
 * is absent: a failing command, output that is blank once trimmed, a directory that doesn't exist,
 * or a program that can't start. A local helper builds the repository state and reports its own
 * failures, while the wrapper under test only queries that state.
 */
#include "infrastructure/git/git_command_runner.h"

#include <gtest/gtest.h>

#include "infrastructure/process/process_runner.h"
#include "temp_dir.h"

namespace tembro {
namespace {

void git(const std::filesystem::path& dir, std::vector<std::string> args) {
  // Identity and signing are given on the command line so that a commit works whatever the
  // machine's own git settings say about them.
  std::vector<std::string> full = {"-c", "user.name=t",         "-c", "user.email=t@example.invalid",
                                   "-c", "commit.gpgsign=false"};
  full.insert(full.end(), args.begin(), args.end());
  ProcessResult result = run_process("git", full, std::nullopt, dir);
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
}

TEST(GitCommandRunner, AbsentForFailuresAndBlankOutput) {
  testing::TempDir tmp;
  const GitCommandRunner runner;
  git(tmp.path(), {"init", "-q"});
  EXPECT_EQ(runner.run(tmp.path(), {"rev-parse", "--is-inside-work-tree"}), "true");
  EXPECT_EQ(runner.run(tmp.path(), {"rev-parse", "--verify", "HEAD"}), std::nullopt);  // no commits yet

  tmp.write("c/blank.yaml", "\n\n  \n");
  // The result for this file shows the trimming: the leading CRLF and space and the trailing blank
  // line go, and the CRLF in the middle becomes a line feed.
  tmp.write("c/crlf.yaml", "\r\n a: 1\r\nb: 2\r\n\r\n");
  git(tmp.path(), {"add", "."});
  git(tmp.path(), {"commit", "-q", "-m", "one"});
  EXPECT_EQ(runner.run(tmp.path(), {"show", "HEAD:c/blank.yaml"}), std::nullopt);
  EXPECT_EQ(runner.run(tmp.path(), {"show", "HEAD:c/crlf.yaml"}), "a: 1\nb: 2");
  EXPECT_EQ(runner.run(tmp.path(), {"ls-tree", "-r", "--name-only", "HEAD", "--", "c"}), "c/blank.yaml\nc/crlf.yaml");
  EXPECT_EQ(runner.run(tmp.path(), {"show", "HEAD:c/none.yaml"}), std::nullopt);
  EXPECT_EQ(runner.run(tmp.path() / "missing", {"status"}), std::nullopt);
}

TEST(GitCommandRunner, AbsentWhenGitCannotStart) {
  const GitCommandRunner runner("tembro-no-such-git");
  EXPECT_EQ(runner.run("/", {"rev-parse", "--is-inside-work-tree"}), std::nullopt);
}

}  // namespace
}  // namespace tembro
