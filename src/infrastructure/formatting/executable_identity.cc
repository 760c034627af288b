#include "infrastructure/formatting/executable_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "infrastructure/process/process_runner.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// The system reads no more of a "#!" line than this.
constexpr std::size_t INTERPRETER_LINE_BYTES = 256;

std::string time_text(const struct timespec& time) {
  return std::to_string(time.tv_sec) + "." + std::to_string(time.tv_nsec);
}

#if defined(__APPLE__)
const struct timespec& modified(const struct stat& info) { return info.st_mtimespec; }
const struct timespec& changed(const struct stat& info) { return info.st_ctimespec; }
#else
const struct timespec& modified(const struct stat& info) { return info.st_mtim; }
const struct timespec& changed(const struct stat& info) { return info.st_ctim; }
#endif

/// The resolved path and status of one file as a line; with `head`, also the
/// file's first bytes when it can be read (an executable need not be).
std::optional<std::string> file_identity(const fs::path& path, std::string* head) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  struct stat info {};
  const int fd = head != nullptr ? ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC) : -1;
  if (fd >= 0) {
    // Status and bytes from the same open file, so they describe one version of it.
    const bool examined = ::fstat(fd, &info) == 0;
    if (examined && S_ISREG(info.st_mode)) {
      head->resize(INTERPRETER_LINE_BYTES);
      ssize_t got = -1;
      do {
        got = ::read(fd, head->data(), head->size());
      } while (got < 0 && errno == EINTR);
      head->resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    ::close(fd);
    if (!examined) return std::nullopt;
  } else if (::stat(resolved.c_str(), &info) != 0) {
    return std::nullopt;
  }
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  return resolved.string() + "\n" + std::to_string(info.st_dev) + " " + std::to_string(info.st_ino) + " " +
         std::to_string(info.st_size) + " " + time_text(modified(info)) + " " + time_text(changed(info)) + "\n";
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  while (true) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos) return words;
    line.remove_prefix(start);
    const std::size_t end = line.find_first_of(" \t");
    words.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return words;
    line.remove_prefix(end);
  }
}

}  // namespace

std::optional<std::string> executable_identity(const fs::path& executable) {
  std::string head;
  std::optional<std::string> identity = file_identity(executable, &head);
  if (!identity || head.rfind("#!", 0) != 0) return identity;
  std::string_view line(head);
  line = line.substr(2, line.find('\n') - 2);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const std::vector<std::string_view> words = words_of(line);
  if (words.empty()) return identity;
  fs::path interpreter(words.front());
  if (interpreter.filename() == "env") {
    // The first word that is neither an option nor a variable setting names the program.
    for (std::size_t i = 1; i < words.size(); ++i) {
      if (words[i].front() == '-' || words[i].find('=') != std::string_view::npos) continue;
      std::optional<fs::path> found = find_executable(words[i]);
      if (!found) return std::nullopt;
      interpreter = std::move(*found);
      break;
    }
  }
  const std::optional<std::string> interpreter_identity = file_identity(interpreter, nullptr);
  if (!interpreter_identity) return std::nullopt;
  return *identity + "interpreter " + *interpreter_identity;
}

}  // namespace tembro
