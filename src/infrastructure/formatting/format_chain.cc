/*
 * Takes one text through the formatters of its mode, one step per call. The caller asks
 * next_request for a process, runs it and hands the outcome to record, or hands an already known
 * text to record_answer, and repeats until no request comes back. `done_` marks the end, with the
 * outcome in either `output_` or `error_`. In auto mode a non-zero exit leaves the chain open so
 * that the next formatter gets its turn, while a failed start or a timeout ends it in every mode.
 * take_result comes last and gives the text or throws.
 */
#include "infrastructure/formatting/format_chain.h"

#include <stdexcept>
#include <utility>

#include "core/models/errors.h"
#include "core/text/unicode.h"
#include "infrastructure/process/process_runner.h"

namespace tembro {

namespace {

// Formatter output is taken as text: CR LF and lone CR read as LF.
std::string text_lines(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') {
      out.push_back(bytes[i]);
      continue;
    }
    out.push_back('\n');
    // Skips the LF of a CR LF pair, so that the pair gives one line end: CR CR LF comes out as
    // two, not three.
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  return out;
}

std::string error_text(const ProcessResult& result) {
  // The first stream that is not blank wins, and the fixed text below keeps the message from ever
  // being empty.
  std::string_view text = trim(result.standard_error);
  if (text.empty()) text = trim(result.standard_output);
  if (text.empty()) return "unknown formatter error";
  return text_lines(text);
}

}  // namespace

std::vector<std::string_view> formatters_for_mode(PythonPostprocessMode mode) {
  switch (mode) {
    case PythonPostprocessMode::Auto:
      return {"ruff", "black"};
    case PythonPostprocessMode::Ruff:
      return {"ruff"};
    case PythonPostprocessMode::Black:
      return {"black"};
    case PythonPostprocessMode::None:
      break;
  }
  return {};
}

std::vector<std::string> formatter_arguments(std::string_view formatter, const std::filesystem::path& target) {
  if (formatter == "ruff") return {"format", "--stdin-filename", target.string(), "-"};
  return {"--stdin-filename", target.string(), "-"};
}

FormatChain::FormatChain(PythonPostprocessMode mode, std::filesystem::path target, std::string content,
                         std::int64_t time_limit_seconds)
    : mode_(mode),
      target_(std::move(target)),
      content_(std::move(content)),
      formatters_(formatters_for_mode(mode)),
      time_limit_seconds_(time_limit_seconds) {
  // With nothing to run, the chain is over from the start and its output is the input.
  if (mode_ == PythonPostprocessMode::None) {
    output_ = content_;
    done_ = true;
  }
}

std::optional<ProcessRequest> FormatChain::next_request(const std::filesystem::path& project_dir) {
  if (done_) return std::nullopt;
  while (next_ < formatters_.size()) {
    const std::string_view name = formatters_[next_++];
    std::optional<std::filesystem::path> executable = find_executable(name);
    if (!executable) continue;
    // Tells apart the two ways auto can run out of formatters: one was installed but did not
    // succeed, which is an error, or none was, which gives the input back unchanged.
    attempted_installed_ = true;
    running_ = name;
    // Absolute, because the process starts in the project directory.
    ProcessRequest request{std::filesystem::absolute(*executable).string(), formatter_arguments(name, target_),
                           content_, project_dir};
    if (time_limit_seconds_ > 0) request.time_limit = std::chrono::seconds(time_limit_seconds_);
    return request;
  }
  if (mode_ == PythonPostprocessMode::Auto) {
    if (attempted_installed_) {
      fail(std::make_exception_ptr(
          InvalidValueError("Postprocess failed: available formatters returned non-zero exit code.")));
    } else {
      // No formatter installed at all: formatting is skipped.
      output_ = std::move(content_);
      done_ = true;
    }
  } else {
    // front() has an element here, because mode none is done at construction. A single formatter
    // that ran has already ended the chain in record, so reaching this point means it was not
    // found.
    fail(std::make_exception_ptr(InvalidValueError("Postprocess failed: formatter '" +
                                                   std::string(formatters_.front()) + "' is not installed.")));
  }
  return std::nullopt;
}

void FormatChain::record(const ProcessResult& result) {
  if (!result.started) {
    fail(std::make_exception_ptr(
        std::runtime_error("Cannot start formatter '" + std::string(running_) + "': " + result.start_error)));
    return;
  }
  if (result.timed_out) {
    // A formatter that hangs is a failure in every mode: "auto" does not try the next one.
    fail(
        std::make_exception_ptr(InvalidValueError("Postprocess failed for '" + std::string(running_) +
                                                  "': timed out after " + std::to_string(time_limit_seconds_) + " s")));
    return;
  }
  if (result.exit_status == 0) {
    output_ = text_lines(result.standard_output);
    done_ = true;
    return;
  }
  // In auto the formatter's own message is dropped here; if no later one succeeds, next_request
  // reports a general error instead.
  if (mode_ != PythonPostprocessMode::Auto) {
    fail(std::make_exception_ptr(
        InvalidValueError("Postprocess failed for '" + std::string(running_) + "': " + error_text(result))));
  }
}

void FormatChain::record_answer(std::string text) {
  output_ = std::move(text);
  done_ = true;
}

// Moves the text out, so it can be taken once, after the chain is over.
std::string FormatChain::take_result() {
  if (error_) std::rethrow_exception(error_);
  return std::move(output_);
}

void FormatChain::fail(std::exception_ptr error) {
  error_ = std::move(error);
  done_ = true;
}

}  // namespace tembro
