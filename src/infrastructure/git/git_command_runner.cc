/*
 * Asks git questions by running it as a child process through run_process, and turns a failed
 * start or a non-zero exit into an absent answer. run gives cleaned text, run_with_input the raw
 * bytes. Both set asked_ before starting the process, so even a failed start counts as asking.
 */
#include "infrastructure/git/git_command_runner.h"

#include "core/models/errors.h"
#include "core/text/unicode.h"
#include "infrastructure/process/process_runner.h"

namespace tembro {

namespace {

// Turns CR LF and a lone CR alike into one LF: "a\r\nb\rc" becomes "a\nb\nc".
std::string with_line_feeds(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> GitCommandRunner::run(const std::filesystem::path& project_dir,
                                                 const std::vector<std::string>& args) const {
  asked_ = true;
  const ProcessResult result = run_process(program_, args, std::nullopt, project_dir);
  if (!result.started || result.exit_status != 0) return std::nullopt;
  if (!is_valid_utf8(result.standard_output)) {
    throw InvalidValueError("Output of " + program_ + " is not valid UTF-8 text");
  }
  std::string output(trim(with_line_feeds(result.standard_output)));
  if (output.empty()) return std::nullopt;
  return output;
}

std::optional<std::string> GitCommandRunner::run_with_input(const std::filesystem::path& project_dir,
                                                            const std::vector<std::string>& args,
                                                            const std::string& input) const {
  asked_ = true;
  ProcessResult result = run_process(program_, args, input, project_dir);
  if (!result.started || result.exit_status != 0) return std::nullopt;
  // Unlike run, empty output comes back here as an empty string, not as absent, and the bytes are
  // neither checked, converted nor trimmed.
  return std::move(result.standard_output);
}

}  // namespace tembro
