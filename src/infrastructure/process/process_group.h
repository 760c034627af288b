#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "infrastructure/process/process_runner.h"

namespace tembro {

/// One program to run, as `run_process` takes it.
struct ProcessRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> stdin_text;
  std::filesystem::path working_dir;
  /// How long the process may run; past it, it is killed together with
  /// everything it started. Absent: no limit.
  std::optional<std::chrono::milliseconds> time_limit{};
};

/// Child processes running side by side, all fed and drained by the calling
/// thread, so none waits on a full pipe while another is awaited. Each child
/// leads a process group of its own, so that killing it also ends whatever
/// it started. Destroying the group kills and reaps whatever is still running.
class ProcessGroup {
 public:
  ProcessGroup();
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup&) = delete;
  ProcessGroup& operator=(const ProcessGroup&) = delete;

  /// Starts the request and returns its ticket (0, 1, 2... in start order). A
  /// program that cannot be started is not an error here: its result, with
  /// `started` false, is handed out by a later `wait_any`.
  std::size_t start(ProcessRequest request);
  /// Processes started whose result has not been handed out yet.
  std::size_t pending() const { return running_.size() + finished_.size(); }
  /// Waits until some process has ended and hands out its ticket and result.
  /// Requires pending() > 0.
  std::pair<std::size_t, ProcessResult> wait_any();

 private:
  struct Child;
  // Feeds and drains every running child once poll() reports activity or the
  // nearest time limit passes; children whose pipes are all closed, and
  // children past their limit (killed), are reaped into `finished_`.
  void step();

  std::vector<std::unique_ptr<Child>> running_;
  std::deque<std::pair<std::size_t, ProcessResult>> finished_;
  std::size_t next_ticket_ = 0;
};

}  // namespace tembro
