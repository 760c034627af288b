#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/ports/git_command_runner.h"
#include "core/text/unicode.h"
#include "infrastructure/git/git_command_runner.h"
#include "infrastructure/process/process_runner.h"
#include "unit/platform/temp_dir.h"

namespace tembro::testing {

/// A fresh git repository in a temporary directory. git reads no system or
/// user configuration, so every machine makes the same commits.
class GitRepo {
 public:
  GitRepo() {
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    git({"init", "-q"});
  }

  const std::filesystem::path& root() const { return dir_.path(); }

  /// Runs git in the repository (or in `cwd`); the test fails when git does.
  std::string git(const std::vector<std::string>& args, const std::filesystem::path& cwd = {}) const {
    std::vector<std::string> all = {"-c", "user.name=Test",          "-c", "user.email=test@example.com",
                                    "-c", "init.defaultBranch=main", "-c", "commit.gpgSign=false",
                                    "-c", "tag.gpgSign=false"};
    all.insert(all.end(), args.begin(), args.end());
    const ProcessResult result = run_process("git", all, std::nullopt, cwd.empty() ? root() : cwd);
    EXPECT_TRUE(result.started && result.exit_status == 0) << "git " << args.front() << ": " << result.standard_error;
    return std::string(trim(result.standard_output));
  }

  std::filesystem::path write(std::string_view relative, std::string_view bytes) const {
    return dir_.write(relative, bytes);
  }
  void remove(std::string_view relative) const { std::filesystem::remove_all(root() / relative); }

  /// Commits everything in the work tree and returns the full commit id.
  std::string commit(const std::string& message) const {
    git({"add", "-A"});
    git({"commit", "-q", "--allow-empty", "-m", message});
    return git({"rev-parse", "HEAD"});
  }

 private:
  TempDir dir_;
};

/// The real git runner, remembering every argument list it was given.
class RecordingGit : public GitCommandRunnerPort {
 public:
  std::optional<std::string> run(const std::filesystem::path& project_dir,
                                 const std::vector<std::string>& args) const override {
    calls.push_back(args);
    return real_.run(project_dir, args);
  }
  std::optional<std::string> run_with_input(const std::filesystem::path& project_dir,
                                            const std::vector<std::string>& args,
                                            const std::string& input) const override {
    calls.push_back(args);
    return real_.run_with_input(project_dir, args, input);
  }
  mutable std::vector<std::vector<std::string>> calls;

 private:
  GitCommandRunner real_;
};

}  // namespace tembro::testing
