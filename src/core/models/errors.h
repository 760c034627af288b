#pragma once

#include <stdexcept>
#include <string>

namespace tembro {

/// A broken precondition (an unreadable configuration, a path outside the
/// project, a failed formatter...). The message is what the user reads; the
/// command line prints it and exits with status 1.
class InvalidValueError : public std::runtime_error {
 public:
  explicit InvalidValueError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace tembro
