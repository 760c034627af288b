#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "core/parallel/usable_cores.h"

namespace tembro {

/// How many lanes `in_order` should use for `count` items of work on this
/// machine: one per core, at most `most`, and one when there is too little
/// work to share.
inline std::size_t lanes_for(std::size_t count, std::size_t most) {
  return std::max<std::size_t>(1, std::min({usable_cores(), most, count / 16}));
}

/// Works through items [0, count) in three steps: `prepare(i)` and `take(i,
/// made)` run on the calling thread in index order, `make(lane, prepared)` on
/// one of `lanes` worker threads (lane in [0, lanes)), at most `ahead` items
/// beyond the one taken last. So `take` sees results exactly as if every item
/// had been prepared, made and taken one after another, while the making of
/// the next few goes on beside it, and no more than `ahead + 1` results exist
/// at once.
///
/// An exception from `make` reaches the caller when its item is taken, after
/// every earlier item was taken; one from `prepare` or `take` right away.
/// Either way no further item is taken and every worker has stopped. With one
/// lane everything runs on the calling thread.
template <typename Prepared, typename Made, typename Prepare, typename Make, typename Take>
void in_order(std::size_t count, std::size_t lanes, std::size_t ahead, const Prepare& prepare, const Make& make,
              const Take& take) {
  if (lanes <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) take(i, make(std::size_t{0}, prepare(i)));
    return;
  }
  ahead = std::max<std::size_t>(ahead, lanes);
  struct Slot {
    std::optional<Prepared> prepared;
    std::optional<Made> made;
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(ahead);
  std::mutex mutex;
  std::condition_variable work_ready;
  std::condition_variable made_ready;
  std::size_t submitted = 0;  // items prepared and handed to the lanes
  std::size_t claimed = 0;    // items a lane has started
  bool stopping = false;

  const auto lane_loop = [&](std::size_t lane) {
    for (;;) {
      std::size_t index;
      std::optional<Prepared> job;
      {
        std::unique_lock lock(mutex);
        work_ready.wait(lock, [&] { return stopping || claimed < submitted; });
        if (stopping) return;
        index = claimed++;
        job.emplace(std::move(*slots[index % ahead].prepared));
        slots[index % ahead].prepared.reset();
      }
      std::optional<Made> made;
      std::exception_ptr failure;
      try {
        made.emplace(make(lane, std::move(*job)));
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(mutex);
        Slot& slot = slots[index % ahead];
        slot.made = std::move(made);
        slot.failure = failure;
      }
      made_ready.notify_all();
    }
  };

  std::vector<std::thread> workers;
  const auto stop = [&] {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    work_ready.notify_all();
    for (auto& worker : workers) worker.join();
    workers.clear();
  };
  struct Stopper {
    const decltype(stop)& halt;
    ~Stopper() { halt(); }
  } stopper{stop};

  workers.reserve(lanes);
  for (std::size_t lane = 0; lane < lanes; ++lane) workers.emplace_back(lane_loop, lane);

  for (std::size_t i = 0; i < count; ++i) {
    // Keep the lanes fed up to `ahead` items beyond the one taken now.
    while (submitted < count && submitted < i + ahead) {
      Prepared prepared = prepare(submitted);
      {
        std::lock_guard lock(mutex);
        slots[submitted % ahead].prepared.emplace(std::move(prepared));
        ++submitted;
      }
      work_ready.notify_one();
    }
    std::optional<Made> made;
    std::exception_ptr failure;
    {
      std::unique_lock lock(mutex);
      Slot& slot = slots[i % ahead];
      made_ready.wait(lock, [&] { return slot.made.has_value() || slot.failure; });
      made = std::move(slot.made);
      failure = slot.failure;
      slot.made.reset();
      slot.failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
    take(i, std::move(*made));
  }
}

}  // namespace tembro
