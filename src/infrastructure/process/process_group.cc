/*
 * Runs several child processes at once from one thread, feeding their input and collecting both
 * outputs through non-blocking pipes. start() spawns a child into running_, or puts a failure
 * straight into finished_. wait_any() hands out the front of finished_ and, while that is empty,
 * repeats step(), which polls the pipes, moves bytes, kills children past their deadline and reaps
 * those whose pipes have closed. A child leaves running_ as its result enters finished_, so
 * pending() counts it once. Results come out in the order they finish, which is why each carries
 * its ticket.
 */
#include "infrastructure/process/process_group.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>

extern char** environ;

namespace tembro {

namespace {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  // Releasing leaves the source at -1, so its destructor closes nothing and the descriptor has one
  // owner at a time.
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
  // O_CLOEXEC keeps these ends out of children spawned later. A sibling holding a copy of a write
  // end would hold back end of stream on that pipe. The copies that dup2 makes in the child lack
  // the flag and survive the exec.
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

// poll() promises room for some bytes, not for a whole input, and the read loop goes on after a
// full buffer. On a blocking pipe either could stall the thread that serves every child.
void set_nonblocking(const Fd& fd) { ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) | O_NONBLOCK); }

// Writes as much as the pipe takes now, without letting a reader that went
// away raise SIGPIPE in this process. Returns false once writing is over
// (everything written, or the reader is gone).
bool write_some(int fd, std::string_view data, std::size_t& offset) {
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  // SIGPIPE from a write goes to the writing thread, so blocking it in this thread alone is enough
  // to hold it pending.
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
      // The zero timeout makes sigtimedwait fail at once when nothing is pending, which ends the
      // loop.
      while (sigtimedwait(&pipe_signal, nullptr, &zero) == SIGPIPE) {
      }
    }
    more = false;
    break;
  }
  // With 100,000 bytes and room for 65,536, the first call stops on EAGAIN at offset 65,536 and
  // returns true; a later call writes the other 34,464 and returns false, and the caller then
  // closes the pipe.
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
      // A short read is taken to mean that the pipe is drained for now. If more has arrived since,
      // the next poll() reports it.
      if (static_cast<std::size_t>(got) < sizeof buffer) return true;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

using Clock = std::chrono::steady_clock;

// Kills the child's whole process group and waits for the child itself.
int kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  // Stays 0 if waitpid fails, which does not count as killed by a signal; step() allows for that
  // when it sets the exit status.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

// What step() needs to serve one running child. `written` is the offset in `input` up to which the
// child has been fed, and `in` stays empty when the request has no stdin_text. Children are held
// by unique_ptr, so their addresses stay put when running_ grows or shrinks.
struct ProcessGroup::Child {
  std::size_t ticket = 0;
  pid_t pid = 0;
  std::optional<Clock::time_point> deadline;
  Fd in, out, err;
  std::string input;
  std::size_t written = 0;
  ProcessResult result;

  bool pipes_open() const { return in.get() >= 0 || out.get() >= 0 || err.get() >= 0; }
};

ProcessGroup::ProcessGroup() = default;

ProcessGroup::~ProcessGroup() {
  // Results waiting in finished_ belong to children already reaped or never started, so just
  // running_ needs killing.
  for (auto& child : running_) {
    child->in.reset();
    child->out.reset();
    child->err.reset();
    kill_and_reap(child->pid);
  }
}

std::size_t ProcessGroup::start(ProcessRequest request) {
  // Taken before any check, so a failed start uses up a number too: if the second of three starts
  // fails, the tickets are still 0, 1 and 2.
  const std::size_t ticket = next_ticket_++;
  auto fail = [&](const std::string& why) {
    finished_.emplace_back(ticket, not_started(why));
    return ticket;
  };
  const std::string& program = request.program;
  if (program.empty()) return fail("no program given");
  // A missing working directory would otherwise look like a missing program.
  struct stat info {};
  if (::stat(request.working_dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    return fail("working directory does not exist: " + request.working_dir.string());
  }

  const bool feed = request.stdin_text.has_value();
  // The ends not moved into the Child below close when this function returns. If this process kept
  // a write end of an output pipe, reading it would never reach end of stream.
  Pipe in, out, err;
  if ((feed && !make_pipe(in)) || !make_pipe(out) || !make_pipe(err)) {
    return fail(std::string("cannot create pipes: ") + std::strerror(errno));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) posix_spawn_file_actions_adddup2(&actions, in.read.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);
  // The change of directory happens in the child before the exec, so a relative program such as
  // "./tool" is looked up in working_dir.
  posix_spawn_file_actions_addchdir_np(&actions, request.working_dir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // Group 0 means a new group whose id is the child's pid; kill_and_reap() relies on this when it
  // signals -pid.
  posix_spawnattr_setpgroup(&attributes, 0);

  std::vector<std::string> storage;
  storage.reserve(request.args.size() + 1);
  storage.push_back(program);
  storage.insert(storage.end(), request.args.begin(), request.args.end());
  std::vector<char*> argv;
  // argv borrows pointers into storage, so storage must be complete first: growing it afterwards
  // could move the strings.
  for (std::string& arg : storage) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawn_error = program.find('/') == std::string::npos
                        ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                        : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The spawn functions return the error number instead of setting errno.
  if (spawn_error != 0) return fail(program + ": " + std::strerror(spawn_error));

  auto child = std::make_unique<Child>();
  child->ticket = ticket;
  child->pid = pid;
  child->result.started = true;
  if (request.time_limit) child->deadline = Clock::now() + *request.time_limit;
  // Only the child keeps the other ends.
  child->in = std::move(in.write);
  child->out = std::move(out.read);
  child->err = std::move(err.read);
  if (feed) {
    child->input = std::move(*request.stdin_text);
    set_nonblocking(child->in);
    // Nothing to write, so closing now gives the child end of file without waiting for a step().
    if (child->input.empty()) child->in.reset();
  }
  set_nonblocking(child->out);
  set_nonblocking(child->err);
  running_.push_back(std::move(child));
  return ticket;
}

std::pair<std::size_t, ProcessResult> ProcessGroup::wait_any() {
  while (finished_.empty()) {
    // With no child left, step() would have nothing to poll and this loop would spin for ever.
    if (running_.empty()) throw std::logic_error("ProcessGroup::wait_any with nothing pending");
    step();
  }
  auto done = std::move(finished_.front());
  finished_.pop_front();
  return done;
}

void ProcessGroup::step() {
  std::vector<pollfd> fds;
  // Runs parallel to fds: owners[i] tells which child and which of its pipes fds[i] stands for.
  std::vector<std::pair<Child*, Fd*>> owners;
  for (auto& child : running_) {
    auto watch = [&](Fd& fd, short events) {
      if (fd.get() < 0) return;
      fds.push_back(pollfd{fd.get(), events, 0});
      owners.emplace_back(child.get(), &fd);
    };
    watch(child->in, POLLOUT);
    watch(child->out, POLLIN);
    watch(child->err, POLLIN);
  }
  int wait_ms = -1;
  std::optional<Clock::time_point> nearest;
  for (const auto& child : running_) {
    if (child->deadline && (!nearest || *child->deadline < *nearest)) nearest = child->deadline;
  }
  if (nearest) {
    // Rounding up turns 0.4 ms left into a wait of 1 ms; rounding down would give 0 and make the
    // loop spin until the deadline. A deadline already past gives 0, and one far off is waited for
    // in turns of at most 60 seconds.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*nearest - Clock::now()).count();
    wait_ms = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
  }
  if (!fds.empty() && ::poll(fds.data(), fds.size(), wait_ms) < 0) {
    if (errno == EINTR) return;
    // Nothing sensible is left to wait on: stop watching the pipes.
    for (auto& [child, fd] : owners) fd->reset();
  }
  for (std::size_t i = 0; i < fds.size(); ++i) {
    // Tested against 0 rather than the requested event, because a hang-up or error is reported
    // unasked and must lead to the read or write that notices it.
    if (fds[i].revents == 0) continue;
    auto [child, fd] = owners[i];
    if (fd->get() < 0) continue;
    if (fd == &child->in) {
      if (!write_some(fd->get(), child->input, child->written)) fd->reset();
    } else if (!read_some(fd->get(),
                          fd == &child->out ? child->result.standard_output : child->result.standard_error)) {
      fd->reset();
    }
  }
  // A child past its limit is killed with its process group, whatever its pipes say.
  const Clock::time_point now = Clock::now();
  for (auto it = running_.begin(); it != running_.end();) {
    Child& child = **it;
    if (!child.deadline || now < *child.deadline) {
      ++it;
      continue;
    }
    child.in.reset();
    child.out.reset();
    child.err.reset();
    const int status = kill_and_reap(child.pid);
    // The fallback covers a child that had ended by itself just before the kill: it still counts
    // as timed out and reports -SIGKILL. Output read before the kill stays in the result.
    child.result.exit_status = WIFSIGNALED(status) ? -WTERMSIG(status) : -SIGKILL;
    child.result.timed_out = true;
    finished_.emplace_back(child.ticket, std::move(child.result));
    it = running_.erase(it);
  }
  // A child that closed every pipe is about to end (or has): reap it.
  for (auto it = running_.begin(); it != running_.end();) {
    Child& child = **it;
    if (child.pipes_open()) {
      ++it;
      continue;
    }
    int status = 0;
    int reaped = 0;
    while ((reaped = ::waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped > 0) {
      // Exit code 3 gives 3 and death by SIGTERM gives -15. If waitpid failed, exit_status keeps
      // its initial -1.
      if (WIFEXITED(status)) child.result.exit_status = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) child.result.exit_status = -WTERMSIG(status);
    }
    finished_.emplace_back(child.ticket, std::move(child.result));
    it = running_.erase(it);
  }
}

}  // namespace tembro
