#include "infrastructure/process/process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

extern char** environ;

namespace tembro {

namespace {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    reset(other.release());
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
};

bool make_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  pipe.read.reset(fds[0]);
  pipe.write.reset(fds[1]);
  return true;
}

ProcessResult not_started(const std::string& why) {
  ProcessResult result;
  result.start_error = why;
  return result;
}

// Writes as much as the pipe takes now, without letting a reader that went
// away raise SIGPIPE in this process. Returns false once writing is over
// (everything written, or the reader is gone).
bool write_some(int fd, std::string_view data, std::size_t& offset) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  bool more = true;
  while (offset < data.size()) {
    ssize_t put = ::write(fd, data.data() + offset, data.size() - offset);
    if (put > 0) {
      offset += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (put < 0 && errno == EPIPE) {
      // Discard the SIGPIPE this write left pending before unblocking it.
      struct timespec zero {};
      while (sigtimedwait(&pipe_signal, nullptr, &zero) == SIGPIPE) {
      }
    }
    more = false;
    break;
  }
  if (offset >= data.size()) more = false;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return more;
}

// Reads what is available; false at end of stream.
bool read_some(int fd, std::string& out) {
  char buffer[65536];
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

}  // namespace

ProcessResult run_process(std::string_view program, const std::vector<std::string>& args,
                          const std::optional<std::string>& stdin_text, const std::filesystem::path& working_dir) {
  const std::string program_name(program);
  if (program_name.empty()) return not_started("no program given");
  // A missing working directory would otherwise look like a missing program.
  struct stat info {};
  if (::stat(working_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return not_started("working directory does not exist: " + working_dir.string());
  }

  Pipe in, out, err;
  if ((stdin_text && !make_pipe(in)) || !make_pipe(out) || !make_pipe(err)) {
    return not_started(std::string("cannot create pipes: ") + std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdin_text) posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());

  std::vector<std::string> storage;
  storage.reserve(args.size() + 1);
  storage.push_back(program_name);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawn_error = program_name.find('/') == std::string::npos
                        ? posix_spawnp(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ)
                        : posix_spawn(&pid, program_name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawn_error != 0) return not_started(program_name + ": " + std::strerror(spawn_error));

  // Only the child keeps these ends.
  in.read.reset();
  out.write.reset();
  err.write.reset();

  ProcessResult result;
  result.started = true;
  std::size_t written = 0;
  std::string_view input = stdin_text ? std::string_view(*stdin_text) : std::string_view();
  if (stdin_text) {
    ::fcntl(in.write.get(), F_SETFL, ::fcntl(in.write.get(), F_GETFL) | O_NONBLOCK);
    if (input.empty()) in.write.reset();
  }
  ::fcntl(out.read.get(), F_SETFL, ::fcntl(out.read.get(), F_GETFL) | O_NONBLOCK);
  ::fcntl(err.read.get(), F_SETFL, ::fcntl(err.read.get(), F_GETFL) | O_NONBLOCK);

  // Feed and drain together, so a child blocked on a full output pipe never
  // waits on us while we wait on its input.
  while (in.write.get() >= 0 || out.read.get() >= 0 || err.read.get() >= 0) {
    pollfd fds[3];
    nfds_t count = 0;
    auto watch = [&](const Fd& fd, short events) {
      if (fd.get() >= 0) fds[count++] = pollfd{fd.get(), events, 0};
    };
    watch(in.write, POLLOUT);
    watch(out.read, POLLIN);
    watch(err.read, POLLIN);
    if (::poll(fds, count, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write.get()) {
        if (!write_some(in.write.get(), input, written)) in.write.reset();
      } else if (fds[i].fd == out.read.get()) {
        if (!read_some(out.read.get(), result.standard_output)) out.read.reset();
      } else if (fds[i].fd == err.read.get()) {
        if (!read_some(err.read.get(), result.standard_error)) err.read.reset();
      }
    }
  }
  in.write.reset();
  out.read.reset();
  err.read.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return result;
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.exit_status = -WTERMSIG(status);
  return result;
}

std::optional<std::filesystem::path> find_executable(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto usable = [](const std::filesystem::path& candidate) {
    struct stat info {};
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
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / name;
    if (usable(candidate)) return candidate;
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace tembro
