/*
 * Holds an `flock` on the project's lock file from construction to destruction. The constructor
 * opens the file and asks for the lock again and again until it is granted or the time is up; the
 * destructor closes the descriptor, which releases it. A negative `fd_` means that no lock is
 * held, which is also the state after an early return.
 */
#include "infrastructure/filesystem/project_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "core/models/errors.h"

namespace tembro {

namespace {

std::string seconds_text(std::chrono::milliseconds time) {
  const auto ms = time.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  // Adding 1000 keeps the leading zeros of the fraction: 1050 ms gives "1." and "1050" without its
  // first digit, so "1.050", then "1.05".
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(1000 + ms % 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  return text;
}

}  // namespace

ProjectLock::ProjectLock(const std::filesystem::path& project_dir, Mode mode, std::chrono::milliseconds timeout,
                         const std::function<void()>& on_wait) {
  struct stat info {};
  if (::stat((project_dir / ".tembro").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return;
  const std::filesystem::path path = project_dir / PROJECT_LOCK_FILE;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
  // `flock` needs no write access, so a reader can still share a lock file that exists but may not
  // be written.
  if (fd_ < 0 && mode == Mode::Shared) fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    if (mode == Mode::Shared) return;
    throw InvalidValueError("Cannot open the project lock " + std::string(PROJECT_LOCK_FILE) + ": " +
                            std::strerror(errno));
  }
  const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const auto started = std::chrono::steady_clock::now();
  bool told = false;
  while (::flock(fd_, operation) != 0) {
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // Saved first, because `close` may change `errno`. The descriptor is closed here since the
      // destructor does not run when the constructor throws.
      const int error = errno;
      ::close(fd_);
      fd_ = -1;
      throw InvalidValueError("Cannot lock the project lock " + std::string(PROJECT_LOCK_FILE) + ": " +
                              std::strerror(error));
    }
    const auto waited = std::chrono::steady_clock::now() - started;
    if (waited >= timeout) {
      ::close(fd_);
      fd_ = -1;
      throw InvalidValueError("Timed out after " + seconds_text(timeout) +
                              " s waiting for another tembro run on this project to finish (lock " + PROJECT_LOCK_FILE +
                              ").");
    }
    if (!told && waited >= std::chrono::seconds(1)) {
      told = true;
      if (on_wait) on_wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

ProjectLock::~ProjectLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace tembro
