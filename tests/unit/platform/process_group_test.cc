#include "infrastructure/process/process_group.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "unit/platform/temp_dir.h"

namespace tembro {
namespace {

// Several children echo large inputs back on both streams at once; none may
// stall on a full pipe while the group waits on another, and each result
// reaches the ticket of its own request.
TEST(ProcessGroup, RunsChildrenSideBySide) {
  ProcessGroup group;
  std::map<std::size_t, std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    std::string input(300000 + i, static_cast<char>('a' + i));
    const std::size_t ticket =
        group.start(ProcessRequest{"sh", {"-c", "tee /dev/stderr; exit " + std::to_string(i)}, input, "/"});
    inputs[ticket] = std::move(input);
  }
  const std::size_t missing = group.start(ProcessRequest{"tembro-no-such-program", {}, std::nullopt, "/"});
  EXPECT_EQ(group.pending(), 5u);

  std::map<std::size_t, ProcessResult> results;
  while (group.pending() > 0) {
    auto [ticket, result] = group.wait_any();
    EXPECT_TRUE(results.emplace(ticket, std::move(result)).second) << ticket;
  }
  ASSERT_EQ(results.size(), 5u);
  EXPECT_FALSE(results[missing].started);
  int status = 0;
  for (const auto& [ticket, input] : inputs) {
    const ProcessResult& result = results[ticket];
    EXPECT_TRUE(result.started);
    EXPECT_EQ(result.exit_status, status++);
    EXPECT_TRUE(result.standard_output == input) << ticket;
    EXPECT_TRUE(result.standard_error == input) << ticket;
  }
}

// A group destroyed with children still running ends and reaps them.
TEST(ProcessGroup, DestroyingEndsWhatStillRuns) {
  testing::TempDir tmp;
  const std::filesystem::path pid_file = tmp.path() / "pid";
  {
    ProcessGroup group;
    group.start(ProcessRequest{
        "sh", {"-c", "echo $$ > pid.tmp && mv pid.tmp pid && exec sleep 600"}, std::nullopt, tmp.path()});
    while (!std::filesystem::exists(pid_file)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  errno = 0;
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace tembro
