#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/python_postprocessor.h"
#include "infrastructure/process/process_group.h"

namespace tembro {

/// The formatters a mode tries, in order: "auto" ruff then black, "ruff" and
/// "black" themselves, "none" nothing.
std::vector<std::string_view> formatters_for_mode(PythonPostprocessMode mode);

/// The arguments after the program name that format one text read from
/// standard input, for `target`: `format --stdin-filename {target} -` for
/// ruff, `--stdin-filename {target} -` for black.
std::vector<std::string> formatter_arguments(std::string_view formatter, const std::filesystem::path& target);

/// Where formatting one text stands: which formatter of the mode comes next,
/// and once the chain is over, the formatted text or the error. Starting the
/// processes is the caller's, so several chains can run side by side.
class FormatChain {
 public:
  /// `time_limit_seconds` bounds each formatter process (0: no limit).
  FormatChain(PythonPostprocessMode mode, std::filesystem::path target, std::string content,
              std::int64_t time_limit_seconds = 0);

  /// The process of the next formatter that is installed, or absent when the
  /// chain is over (formatters that are not installed are passed over, and
  /// running out of formatters settles the outcome).
  std::optional<ProcessRequest> next_request(const std::filesystem::path& project_dir);
  /// The outcome of the process last handed out.
  void record(const ProcessResult& result);
  /// The process last handed out need not run: `text` is what it answers
  /// with success (a remembered answer).
  void record_answer(std::string text);
  /// The formatter of the process last handed out.
  std::string_view running() const { return running_; }
  const std::filesystem::path& target() const { return target_; }
  const std::string& content() const { return content_; }
  /// The formatted text of a chain that succeeded.
  const std::string& output() const { return output_; }
  bool done() const { return done_; }
  bool failed() const { return done_ && error_ != nullptr; }
  /// The formatted text; rethrows the error of a failed chain.
  std::string take_result();

 private:
  void fail(std::exception_ptr error);

  PythonPostprocessMode mode_;
  std::filesystem::path target_;
  std::string content_;
  std::vector<std::string_view> formatters_;
  std::int64_t time_limit_seconds_ = 0;
  std::size_t next_ = 0;
  std::string_view running_;
  bool attempted_installed_ = false;
  bool done_ = false;
  std::string output_;
  std::exception_ptr error_;
};

}  // namespace tembro
