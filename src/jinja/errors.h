#pragma once

#include <exception>
#include <string>
#include <utility>

namespace jinja {

/// Base of every error the engine raises; the message is complete and meant for users.
class TemplateError : public std::exception {
 public:
  explicit TemplateError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }
  /// Adds the template name and line once, where the error surfaced.
  void locate(const std::string& name, int line) {
    if (located_) return;
    message_ += " (" + (name.empty() ? std::string("<template>") : name) + ", line " + std::to_string(line) + ")";
    located_ = true;
  }
  bool located() const { return located_; }

 private:
  std::string message_;
  bool located_ = false;
};

/// A template that cannot be parsed; the message names the template and the line.
class TemplateSyntaxError : public TemplateError {
 public:
  TemplateSyntaxError(const std::string& message, std::string name, int line)
      : TemplateError(message), template_name(std::move(name)), lineno(line) {
    locate(template_name, line);
  }
  std::string template_name;
  int lineno;
};

/// A template that no loader can find.
class TemplateNotFound : public TemplateError {
 public:
  explicit TemplateNotFound(const std::string& name) : TemplateError("template not found: " + name), name(name) {}
  std::string name;
};

/// An operation on an undefined value that cannot yield a result.
class UndefinedError : public TemplateError {
 public:
  using TemplateError::TemplateError;
};

/// Any other error while rendering (type errors, recursion limits, failed calls).
class TemplateRuntimeError : public TemplateError {
 public:
  using TemplateError::TemplateError;
};

}  // namespace jinja
