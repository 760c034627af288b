#pragma once

#include <optional>
#include <string_view>

namespace tembro {

/// The template texts that come with the program, as `init` copies them into
/// a project for the team to change.
class BuiltinTemplatesPort {
 public:
  virtual ~BuiltinTemplatesPort() = default;
  /// The text of the built-in template, or nothing when no built-in has that name.
  virtual std::optional<std::string_view> text(std::string_view name) const = 0;
};

}  // namespace tembro
