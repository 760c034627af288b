#pragma once

namespace tembro {

/// SIGINT and SIGTERM taken from their default action and waited for. Make it
/// before starting any thread: the threads inherit the blocked signals, so
/// only `wait` receives them.
class StopSignals {
 public:
  StopSignals();
  /// Blocks until SIGINT or SIGTERM arrives; returns its name.
  const char* wait() const;
  /// Sends SIGTERM to this process, waking `wait`.
  static void raise_stop();
};

}  // namespace tembro
