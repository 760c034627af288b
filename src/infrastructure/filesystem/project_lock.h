#pragma once

#include <chrono>
#include <filesystem>
#include <functional>

namespace tembro {

/// The file runs of one project lock: `.tembro/tembro.lock`. It holds nothing;
/// only the lock on it counts, and the lock ends with the process that holds
/// it, however that process ends.
inline constexpr const char* PROJECT_LOCK_FILE = ".tembro/tembro.lock";

/// A lock on a project for the length of one run. Runs that write the project
/// hold it exclusively; runs that only read it share it, so a reader never
/// sees half of an apply and two applies never interleave.
class ProjectLock {
 public:
  enum class Mode { Shared, Exclusive };

  /// Waits for the lock for at most `timeout`. `on_wait` is called once when the
  /// wait has lasted a second. A project without a `.tembro` directory has
  /// nothing to guard and is not locked; a shared lock on a project where the
  /// lock file cannot be made (a read-only disk) is not taken either. Fails
  /// with InvalidValueError when the time is up or the lock file cannot be
  /// opened for an exclusive lock.
  ProjectLock(const std::filesystem::path& project_dir, Mode mode, std::chrono::milliseconds timeout,
              const std::function<void()>& on_wait);
  ~ProjectLock();
  ProjectLock(const ProjectLock&) = delete;
  ProjectLock& operator=(const ProjectLock&) = delete;

 private:
  int fd_ = -1;
};

}  // namespace tembro
