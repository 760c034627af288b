/*
 * Runs write_planned_texts over plans of several hundred changes and records what reaches the
 * writer callback. Both tests share one helper that builds the plan, and each guards its record
 * with a mutex because callbacks may overlap. Results are therefore checked without relying on the
 * order of the calls.
 */
#include "application/services/draft_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tembro::testing {
namespace {

// Types repeat every three indexes: 0 is SAME, 1 is ADD, 2 is UPDATE. So 301 and 340, both 1
// modulo 3, are ADD and reach the writer.
std::vector<PlannedChange> planned(std::size_t count) {
  std::vector<PlannedChange> changes;
  for (std::size_t i = 0; i < count; ++i) {
    const char* type = i % 3 == 0 ? CHANGE_SAME : (i % 3 == 1 ? CHANGE_ADD : CHANGE_UPDATE);
    changes.push_back(PlannedChange{"/p/gen/f" + std::to_string(i) + ".py", "", type});
  }
  return changes;
}

TEST(WritePlannedTexts, EveryAddAndUpdateIsWrittenOnceWithItsText) {
  const std::vector<PlannedChange> changes = planned(500);
  std::mutex lock;
  std::vector<std::string> written;
  // The plan holds 500 changes but the count passed is 400, so a write for f400.py or beyond fails
  // the comparison.
  write_planned_texts(
      changes, 400, [](std::size_t i) { return "text " + std::to_string(i); },
      [&](const PlannedChange& change, std::string_view text) {
        const std::lock_guard guard(lock);
        written.push_back(change.path.filename().string() + "=" + std::string(text));
      });
  // Sorting drops call order but keeps duplicates, so a file written twice still fails.
  std::sort(written.begin(), written.end());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < 400; ++i) {
    if (i % 3 != 0) expected.push_back("f" + std::to_string(i) + ".py=text " + std::to_string(i));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(written, expected);
}

// A later file that fails first in time does not hide an earlier failure,
// and everything before the earlier one is written.
TEST(WritePlannedTexts, TheFirstFailureInPlanOrderWins) {
  const std::vector<PlannedChange> changes = planned(600);
  std::mutex lock;
  std::vector<std::size_t> written;
  try {
    write_planned_texts(
        changes, changes.size(), [](std::size_t i) { return std::to_string(i); },
        [&](const PlannedChange& change, std::string_view text) {
          const std::size_t i = std::stoul(std::string(text));
          if (i == 301) {
            // The delay gives 340 time to throw before 301 does.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw std::runtime_error("failed at " + change.path.filename().string());
          }
          if (i == 340) throw std::runtime_error("failed later");
          const std::lock_guard guard(lock);
          written.push_back(i);
        });
    FAIL() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "failed at f301.py");
  }
  // Indexes after 301 are left unchecked, since some may already have been written.
  for (std::size_t i = 0; i < 301; ++i) {
    if (i % 3 != 0) {
      EXPECT_NE(std::find(written.begin(), written.end(), i), written.end()) << i;
    }
  }
}

}  // namespace
}  // namespace tembro::testing
