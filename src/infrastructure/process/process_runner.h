#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tembro {

/// How a child process ended.
struct ProcessResult {
  /// False when the program could not be started at all (not found, not
  /// executable, a working directory that does not exist...); `start_error`
  /// then says why and nothing else is set.
  bool started = false;
  std::string start_error;
  /// The exit code, or minus the signal number when a signal ended the process.
  int exit_status = -1;
  /// True when the process ran past its time limit and was killed with its
  /// whole process group.
  bool timed_out = false;
  /// Everything the process wrote, as raw bytes.
  std::string standard_output;
  std::string standard_error;
};

/// Runs `program` (looked up on the executable search path unless it holds a
/// "/") with `args` after the program name, in `working_dir`, and waits for it.
/// No shell is involved: each argument reaches the program as it is. With
/// `stdin_text` the text is fed to its standard input, which is then closed;
/// without it the standard input is inherited. Both outputs are captured in
/// full whatever their size. The environment is inherited unchanged.
ProcessResult run_process(std::string_view program, const std::vector<std::string>& args,
                          const std::optional<std::string>& stdin_text, const std::filesystem::path& working_dir);

/// The executable file that `name` names on the search path (PATH), or absent.
std::optional<std::filesystem::path> find_executable(std::string_view name);

}  // namespace tembro
