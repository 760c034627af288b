/*
 * Checks that work spread over several lanes is still handed over in index order, and that the
 * lane count follows the cores the process may use. Each in_order call gets three callbacks: one
 * prepares an item, one makes its result on a lane, one takes the result. The tests record what
 * the callbacks saw and compare it after the call returns or throws. Prepare and take share plain
 * vectors without a lock, so they must not overlap, while results made on several lanes are
 * counted through an atomic.
 */
#include "core/parallel/in_order.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tembro {
namespace {

// Later items are made faster than earlier ones, so lanes finish out of order.
void work_a_little(std::size_t i) { std::this_thread::sleep_for(std::chrono::microseconds((97 - i % 97) * 5)); }

TEST(InOrder, TakesEveryResultInIndexOrderWithBoundedLookAhead) {
  for (std::size_t lanes : {1u, 2u, 5u}) {
    std::vector<std::size_t> prepared, taken;
    std::size_t most_waiting = 0;
    in_order<std::size_t, std::string>(
        300, lanes, 8,
        [&](std::size_t i) {
          prepared.push_back(i);
          // The item just pushed is counted too, so a look-ahead of 8 can show 9 here.
          most_waiting = std::max(most_waiting, prepared.size() - taken.size());
          return i;
        },
        [&](std::size_t, std::size_t i) {
          work_a_little(i);
          return std::to_string(i * i);
        },
        [&](std::size_t i, std::string made) {
          EXPECT_EQ(made, std::to_string(i * i));
          taken.push_back(i);
        });
    ASSERT_EQ(taken.size(), 300u) << lanes;
    for (std::size_t i = 0; i < 300; ++i) {
      EXPECT_EQ(prepared[i], i);
      EXPECT_EQ(taken[i], i);
    }
    EXPECT_LE(most_waiting, 9u) << lanes;
  }
}

TEST(InOrder, TheFirstFailureInIndexOrderWinsAfterEveryEarlierItemIsTaken) {
  for (std::size_t lanes : {1u, 3u}) {
    std::vector<std::size_t> taken;
    std::string message;
    try {
      in_order<std::size_t, std::size_t>(
          200, lanes, 16, [](std::size_t i) { return i; },
          [](std::size_t, std::size_t i) {
            // The later failure comes first in time.
            if (i == 41) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // Both items fit in the look-ahead of 16, so with three lanes item 45 can throw while
            // item 41 still sleeps.
            if (i == 41 || i == 45) throw std::runtime_error("item " + std::to_string(i));
            return i;
          },
          [&](std::size_t, std::size_t i) { taken.push_back(i); });
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    EXPECT_EQ(message, "item 41") << lanes;
    // Items 0 to 40 make 41 results, all taken before the exception leaves the call.
    ASSERT_EQ(taken.size(), 41u) << lanes;
    EXPECT_EQ(taken.back(), 40u);
  }
}

TEST(InOrder, AFailingTakeStopsTheLanes) {
  std::atomic<std::size_t> made{0};
  const auto run = [&] {
    in_order<std::size_t, std::size_t>(
        10'000, 4, 8, [](std::size_t i) { return i; },
        [&](std::size_t, std::size_t i) {
          ++made;
          return i;
        },
        [](std::size_t i, std::size_t) {
          if (i == 5) throw std::invalid_argument("stop");
        });
  };
  EXPECT_THROW(run(), std::invalid_argument);
  // Five items were taken before item 5 failed, eight may lie ahead and one more is allowed: at
  // most 14 of 10,000.
  EXPECT_LE(made.load(), 5u + 8u + 1u);
}

// A runner that may use two of a machine's cores gets work for two, not for all.
TEST(UsableCores, FollowTheAffinityOfTheProcess) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  // Core 0 may lie outside the current mask, so the search picks one that is allowed.
  int first = 0;
  while (!CPU_ISSET(first, &before)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const std::size_t cores = usable_cores();
  const std::size_t lanes = lanes_for(1000, 8);
  // The mask is put back before the results are judged, so later tests are not left on one core.
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(cores, 1u);
  EXPECT_EQ(lanes, 1u);
  // This second call must see the restored mask, so a count remembered from the first would fail.
  EXPECT_EQ(usable_cores(), static_cast<std::size_t>(CPU_COUNT(&before)));
}

}  // namespace
}  // namespace tembro
