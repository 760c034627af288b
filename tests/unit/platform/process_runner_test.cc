/*
 * Starts real programs and pins what the runner hands back: both output streams, the exit status,
 * and whether the program started at all. The cases cover large data in both directions, arguments
 * that a shell would change, a child that ends before reading its input, and programs or
 * directories that don't exist.
 */
#include "infrastructure/process/process_runner.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tembro {
namespace {

// Several megabytes on both streams while the input is still being fed: a
// runner that drains one pipe at a time, or writes all input first, hangs here.
TEST(ProcessRunner, LargeInputAndOutputsDoNotDeadlock) {
  std::string input;
  for (int i = 0; i < 200000; ++i) input += "line " + std::to_string(i) + "\n";
  // The first tee copies the whole input to both streams and the second reads nothing, so standard
  // output differs from the input only by the final "done".
  ProcessResult result =
      run_process("sh", {"-c", "tee /dev/stderr; tee /dev/stderr < /dev/null; echo done"}, input, "/");
  ASSERT_TRUE(result.started) << result.start_error;
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.standard_output, input + "done\n");
  EXPECT_EQ(result.standard_error, input);
  EXPECT_GT(input.size(), 2'000'000u);
}

TEST(ProcessRunner, ArgumentsReachTheProgramUnchangedInTheWorkingDirectory) {
  testing::TempDir tmp;
  // The argument after the script becomes $0, so "$@" starts at $HOME. printf repeats its format
  // for each argument, and the bars show that a space splits nothing and that $HOME is not
  // expanded.
  ProcessResult result =
      run_process("sh", {"-c", "pwd; printf '%s|' \"$@\"; exit 3", "sh", "$HOME", "a b", "'q'", ";ls"}, "", tmp.path());
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_status, 3);
  EXPECT_EQ(result.standard_output, tmp.path().string() + "\n$HOME|a b|'q'|;ls|");
}

TEST(ProcessRunner, ChildThatStopsReadingEarly) {
  // The child takes three bytes of 8 MiB and exits. Writing on into the closed pipe must neither
  // end the test process nor count as a failed start.
  std::string input(8 << 20, 'x');
  ProcessResult result = run_process("head", {"-c", "3"}, input, "/");
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.standard_output, "xxx");
  ProcessResult killed = run_process("sh", {"-c", "kill -9 $$"}, std::nullopt, "/");
  // Death by a signal is reported as the negative signal number.
  EXPECT_EQ(killed.exit_status, -9);
}

TEST(ProcessRunner, ReportsWhatCouldNotStart) {
  ProcessResult missing = run_process("tembro-no-such-program", {}, std::nullopt, "/");
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.start_error.find("tembro-no-such-program"), std::string::npos) << missing.start_error;
  EXPECT_FALSE(run_process("/nonexistent/prog", {}, std::nullopt, "/").started);
  // The program exists here; it is the missing working directory that prevents the start.
  EXPECT_FALSE(run_process("sh", {"-c", "true"}, std::nullopt, "/nonexistent-dir").started);
  EXPECT_TRUE(find_executable("sh").has_value());
  EXPECT_FALSE(find_executable("tembro-no-such-program").has_value());
}

}  // namespace
}  // namespace tembro
