// `tembro mock`: serves the operations of the contracts over HTTP, answering
// as the generated application would with the contracts' examples, and reads
// the contracts again when they change.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "application/dto/resolved_paths.h"
#include "application/services/mock_service.h"
#include "cli/command.h"
#include "commands/common/finding_reports.h"
#include "core/models/errors.h"
#include "infrastructure/config/toml_config_loader.h"
#include "infrastructure/contracts/contract_read_cache.h"
#include "infrastructure/contracts/yaml_contract_loader.h"
#include "infrastructure/filesystem/local_file_system.h"
#include "infrastructure/filesystem/tree_stamp.h"
#include "infrastructure/http/http_server.h"
#include "infrastructure/process/stop_signals.h"

namespace tembro {
namespace {

namespace fs = std::filesystem;

// Answers HTTP requests with the contracts' examples until a stop signal arrives, swapping in a
// new set of contracts when the files change. The main thread checks the options, loads the
// contracts and binds the port, then only waits for the signal while one thread serves and another
// polls the files. Requests and the poller share one responder pointer, guarded by a mutex. The
// signal object must exist before the threads start, and both threads must be joined before the
// locals they refer to go away.
void say(const std::string& line) {
  // Callers pass whole lines because several threads write here: stdio locks the stream for each
  // call, so one line is not split by another.
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

/// The decimal `text` when it is one from 0 to `largest`; otherwise a usage
/// error with `problem`.
std::size_t decimal_at_most(const std::string& text, std::size_t largest, const std::string& problem) {
  // The length test comes first so that `std::stoull` cannot overflow. With 65535 the limit is
  // five digits: "00080" gives 80, "000080" is refused for its length, and "65536" passes this
  // test but fails the comparison below.
  const std::size_t digits = std::to_string(largest).size();
  if (text.empty() || text.size() > digits || text.find_first_not_of("0123456789") != std::string::npos) {
    throw UsageError(problem);
  }
  const std::size_t value = std::stoull(text);
  if (value > largest) throw UsageError(problem);
  return value;
}

int port_of(const std::string& text) {
  return static_cast<int>(decimal_at_most(text, 65535, "--port must be a number from 0 to 65535, got '" + text + "'."));
}

std::size_t body_limit_of(const std::string& text) {
  // Up to 1 GiB: a mock has no use for larger bodies.
  constexpr std::size_t kLargest = std::size_t{1} << 30;
  return decimal_at_most(
      text, kLargest,
      "--max-body-bytes must be a number of bytes from 0 to " + std::to_string(kLargest) + ", got '" + text + "'.");
}

/// One read of the contracts; the responder is empty when they are invalid,
/// and `problems` says why.
struct Loaded {
  // Shared, so a request still being answered keeps its set alive after a newer one replaces it.
  std::shared_ptr<const MockResponder> responder;
  std::string problems;
  std::vector<fs::path> watched;
};

// Builds its readers and cache afresh on each call, so a reload takes nothing from the objects of
// an earlier one. Only InvalidValueError becomes `problems`; other exceptions reach the caller.
Loaded load(const fs::path& project_dir) {
  Loaded loaded;
  const LocalFileSystem file_system;
  const TomlConfigLoader config_loader(file_system);
  const YamlContractLoader reader;
  const ContractReadCache contracts(reader);
  loaded.watched = {project_dir / ".tembro"};
  try {
    const ResolvedPaths paths = resolve_paths(project_dir, config_loader.load(project_dir));
    loaded.watched = {paths.config_path, paths.contracts_dir, paths.shared_models_dir};
    MockLoadResult result = MockService(contracts, contracts, config_loader).load(project_dir);
    for (const auto& diagnostic : result.diagnostics) {
      // Warnings are left out here, so they are not shown.
      if (diagnostic.severity == "error") loaded.problems += console_finding_line(diagnostic, false);
    }
    loaded.responder = std::move(result.responder);
  } catch (const InvalidValueError& error) {
    loaded.problems = std::string(error.what()) + "\n";
  }
  return loaded;
}

// Returns 0 after a stop signal, and 1 when the first load, the bind or the serving fails; bad
// option values throw UsageError.
int run_mock(const ParsedOptions& options) {
  const fs::path project_dir = options.project_dir();
  HttpServerOptions server_options;
  server_options.host = options.value("--host");
  server_options.port = port_of(options.value("--port"));
  server_options.max_body_bytes = body_limit_of(options.value("--max-body-bytes"));
  if (server_options.host.empty()) throw UsageError("--host needs an address.");

  // Before any thread starts, so that only the main thread takes the signals.
  const StopSignals signals;

  Loaded first = load(project_dir);
  if (!first.responder) {
    say(first.problems + "Validation failed: nothing is served.\n");
    return 1;
  }
  std::mutex current_mutex;
  // Never null: the first set was checked above and the poller stores only a non-empty one, so the
  // handler calls it without a test.
  std::shared_ptr<const MockResponder> current = first.responder;
  // Once the poller runs, it alone touches this list, which is why no mutex guards it.
  std::vector<fs::path> watched = first.watched;

  HttpServer server(
      server_options,
      [&](const HttpRequest& request) {
        std::shared_ptr<const MockResponder> responder;
        {
          // Held just for the pointer copy, so a slow answer delays neither other requests nor a
          // swap.
          std::lock_guard<std::mutex> lock(current_mutex);
          responder = current;
        }
        return responder->answer(request);
      },
      [](const HttpRequest& request, int status, std::size_t bytes) {
        say(request.method + " " + request.path + " " + std::to_string(status) + " " + std::to_string(bytes) + "\n");
      });
  // Bound before the address is printed, since with port 0 the number is not known earlier.
  if (const std::string problem = server.bind(); !problem.empty()) {
    say("tembro mock: " + problem + "\n");
    return 1;
  }
  say("Serving the contracts of " + project_dir.string() + " on http://" + server_options.host + ":" +
      std::to_string(server.port()) + " (Ctrl-C stops)\n");

  std::atomic<bool> serve_failed{false};
  std::atomic<bool> served{false};
  std::thread serving([&] {
    if (!server.serve()) {
      serve_failed = true;
      // Wakes the main thread from its wait for a signal; without this a failed server would leave
      // the process hanging.
      StopSignals::raise_stop();
    }
    served = true;
  });

  // Contracts are read again when a file under them changes; a set that does
  // not validate leaves the last good one in place.
  std::mutex stop_mutex;
  std::condition_variable stop_requested;
  bool stopping = false;
  std::thread watching([&] {
    std::string stamp = tree_stamp(watched);
    std::unique_lock<std::mutex> lock(stop_mutex);
    // Gives false after a second without a stop, which starts another pass, and true as soon as
    // `stopping` is set.
    while (!stop_requested.wait_for(lock, std::chrono::seconds(1), [&] { return stopping; })) {
      // Released during the scan and reload so that the main thread can set `stopping` meanwhile.
      lock.unlock();
      const std::string now = tree_stamp(watched);
      if (now != stamp) {
        // Recorded before the outcome is known, so an invalid set is reported once and not every
        // second.
        stamp = now;
        Loaded reloaded = load(project_dir);
        if (reloaded.responder) {
          {
            std::lock_guard<std::mutex> guard(current_mutex);
            current = std::move(reloaded.responder);
          }
          // A changed configuration may name other directories.
          watched = reloaded.watched;
          stamp = tree_stamp(watched);
          say("Contracts changed: serving the new set.\n");
        } else {
          say(reloaded.problems + "Contracts changed but are invalid: still serving the last valid set.\n");
        }
      }
      lock.lock();
    }
  });

  const std::string signal_name = signals.wait();
  // A stop that comes before the server listens is lost: ask until it ends.
  while (!served) {
    server.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  {
    std::lock_guard<std::mutex> lock(stop_mutex);
    // Set under the mutex so the poller cannot miss the notification between testing the flag and
    // going to sleep.
    stopping = true;
  }
  stop_requested.notify_all();
  serving.join();
  watching.join();
  // Checked first because the wait also ends when the server itself raised the stop.
  if (serve_failed) {
    say("tembro mock: the server stopped unexpectedly.\n");
    return 1;
  }
  say("Stopped by " + signal_name + ".\n");
  return 0;
}

// `run_mock` looks the options up by these same names, and the default texts pass through the same
// checks as typed ones.
const CommandRegistration registration{{
    .name = "mock",
    .help = "Serve the contracts over HTTP with their examples",
    .order = 49,
    .options = {project_dir_option(),
                text_option("--host", "Address to listen on (loopback unless told otherwise).", "127.0.0.1"),
                text_option("--port", "Port to listen on; 0 picks a free one.", "4010"),
                text_option("--max-body-bytes", "Largest request body accepted; larger ones get 413.", "1048576")},
    .run = run_mock,
}};

}  // namespace
}  // namespace tembro
