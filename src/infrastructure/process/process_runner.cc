/*
 * Runs a single program to its end by way of a ProcessGroup, and separately looks up executables
 * along PATH.
 */
#include "infrastructure/process/process_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "infrastructure/process/process_group.h"

namespace tembro {

ProcessResult run_process(std::string_view program, const std::vector<std::string>& args,
                          const std::optional<std::string>& stdin_text, const std::filesystem::path& working_dir) {
  // The group holds one request, so wait_any() can return no other result, and a failed start
  // comes back the same way. No time limit is passed.
  ProcessGroup group;
  group.start(ProcessRequest{std::string(program), args, stdin_text, working_dir});
  return group.wait_any().second;
}

std::optional<std::filesystem::path> find_executable(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto usable = [](const std::filesystem::path& candidate) {
    struct stat info {};
    // Directories can carry execute permission too, hence the test for a regular file.
    return ::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    std::filesystem::path candidate(name);
    return usable(candidate) ? std::optional(candidate) : std::nullopt;
  }
  const char* search = std::getenv("PATH");
  std::string_view dirs = search ? search : "/bin:/usr/bin";
  while (true) {
    std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry means the current directory: "/bin::/opt" searches /bin, then ".", then /opt.
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
    if (usable(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace tembro
