#pragma once

// Runs the built `tembro` executable the way a user would and captures what
// it did. Header-only; the path of the binary comes from the compile
// definition TEMBRO_BINARY.
//
//   TempDir project;
//   project.write(".tembro/config.toml", "...");
//   const CliResult result = run_tembro({"validate", "--json"}, {.cwd = project.path()});
//   EXPECT_EQ(result.status, 1);
//   EXPECT_EQ(result.out, "...\n");

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef TEMBRO_BINARY
#error "TEMBRO_BINARY must name the tembro executable"
#endif

extern char** environ;

namespace tembro::testing {

/// What one run of the executable did.
struct CliResult {
  /// The exit status; 128 + the signal number when the process was killed.
  int status = -1;
  std::string out{};
  std::string err{};
};

/// How to run it. The child inherits this process's environment, with the
/// format cache turned off (TEMBRO_CACHE_DIR empty) and `env` applied on top:
/// a value sets the variable, std::nullopt removes it.
struct CliOptions {
  /// Working directory of the child; empty for this process's own.
  std::filesystem::path cwd{};
  std::map<std::string, std::optional<std::string>> env{};
  /// Text fed to standard input (which is otherwise empty).
  std::string input{};
};

/// A fresh directory below the system temporary directory, removed with
/// everything in it when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::random_device device;
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto candidate = base / ("tembro-test-" + std::to_string(::getpid()) + "-" + std::to_string(device()));
      if (std::filesystem::create_directory(candidate)) {
        path_ = std::filesystem::canonical(candidate);
        return;
      }
    }
    throw std::runtime_error("cannot create a temporary directory");
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  const std::filesystem::path& path() const { return path_; }

  /// Writes `text` to `relative` below the directory, creating parents.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
    const auto target = path_ / relative;
    std::filesystem::create_directories(target.parent_path());
    std::ofstream stream(target, std::ios::binary);
    stream << text;
    if (!stream) throw std::runtime_error("cannot write " + target.string());
    return target;
  }

  /// The whole content of `relative` below the directory.
  std::string read(const std::filesystem::path& relative) const {
    std::ifstream stream(path_ / relative, std::ios::binary);
    if (!stream) throw std::runtime_error("cannot read " + (path_ / relative).string());
    std::ostringstream buffer;
    buffer << stream.rdbuf();
    return buffer.str();
  }

 private:
  std::filesystem::path path_;
};

namespace detail {

inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return buffer.str();
}

}  // namespace detail

/// Runs `program` with `args`. Output goes through files rather than pipes, so
/// a chatty child never blocks on a full pipe.
inline CliResult run_program(const std::string& program, const std::vector<std::string>& args,
                             const CliOptions& options = {}) {
  TempDir io;
  const auto in_path = io.write("stdin", options.input);
  const auto out_path = io.path() / "stdout";
  const auto err_path = io.path() / "stderr";

  std::map<std::string, std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) environment[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Runs keep no formatter answers between them unless a test asks for it.
  environment["TEMBRO_CACHE_DIR"] = "";
  for (const auto& [name, value] : options.env) {
    if (value) {
      environment[name] = *value;
    } else {
      environment.erase(name);
    }
  }
  std::vector<std::string> env_texts;
  for (const auto& [name, value] : environment) env_texts.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& text : env_texts) envp.push_back(text.data());
  envp.push_back(nullptr);

  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& text : argv_texts) argv.push_back(text.data());
  argv.push_back(nullptr);

  const int in_fd = ::open(in_path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out_fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err_fd = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) throw std::runtime_error("cannot open the capture files");
  const std::string cwd = options.cwd.string();

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls from here on.
    if (::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) ::_exit(126);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in_fd);
  ::close(out_fd);
  ::close(err_fd);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }

  CliResult result;
  if (WIFEXITED(wait_status)) {
    result.status = WEXITSTATUS(wait_status);
  } else if (WIFSIGNALED(wait_status)) {
    result.status = 128 + WTERMSIG(wait_status);
  }
  result.out = detail::slurp(out_path);
  result.err = detail::slurp(err_path);
  return result;
}

/// Runs the built `tembro` executable with `args`.
inline CliResult run_tembro(const std::vector<std::string>& args, const CliOptions& options = {}) {
  return run_program(TEMBRO_BINARY, args, options);
}

}  // namespace tembro::testing
