#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/models/contract.h"
#include "core/models/value.h"

namespace tembro {

/// Operations handed to a template as records.
using OperationRecords = std::vector<std::shared_ptr<const Operation>>;

/// One variable handed to a template: data (mappings keep their order, sets
/// read as lists, dates and timestamps as their Python text), one operation
/// read as a record (`operation.operation_id`, `operation.contract.method`),
/// or a list of such records. Records are not copied into mappings: a field is
/// converted only when a template reads it.
///
/// A ValueSequence is a list whose items are built one at a time as the
/// engine takes them, so that a long list of large items never exists whole
/// in both forms. Renders handed the same sequence (the same object) share
/// what the engine made of it, which the engine keeps in `engine_form`: it
/// lasts exactly as long as the sequence.
struct ValueSequence {
  std::size_t size = 0;
  std::function<Value(std::size_t index)> item;
  mutable std::shared_ptr<const void> engine_form;
};
using TemplateVariable =
    std::variant<Value, std::shared_ptr<const Operation>, OperationRecords, std::shared_ptr<const ValueSequence>>;

/// Variables handed to a template, by name, in the order given.
using TemplateContext = std::vector<std::pair<std::string, TemplateVariable>>;

/// A template that cannot be found, parsed or rendered. The message is
/// complete and meant for users; it names the template and the line when the
/// engine knows them.
class TemplateRenderError : public std::runtime_error {
 public:
  explicit TemplateRenderError(const std::string& message) : std::runtime_error(message) {}
};

/// What services need from the template engine.
class TemplateEnginePort {
 public:
  virtual ~TemplateEnginePort() = default;
  /// The named template rendered with the context, ending in exactly one line
  /// feed. A missing template, a syntax error or a rendering error is thrown
  /// as TemplateRenderError.
  virtual std::string render(const std::string& template_name, const TemplateContext& context) const = 0;
  /// False only when the named template cannot read the context variable, so
  /// a caller may leave a costly value empty; true when in doubt.
  virtual bool may_read(const std::string& template_name, std::string_view variable) const {
    (void)template_name;
    (void)variable;
    return true;
  }
  /// An engine of the same templates for another thread: one engine serves
  /// one thread at a time, and work spread over threads takes one each. Null
  /// when the engine cannot make one; then its renders stay on one thread.
  virtual std::unique_ptr<TemplateEnginePort> for_another_thread() const { return nullptr; }
  /// A digest of every template text a render may load (the project's and the
  /// built-in ones): two engines with the same digest render the same context
  /// alike. Absent when it cannot be known; then no rendering is reused.
  virtual std::optional<std::string> source_digest() const { return std::nullopt; }
};

}  // namespace tembro
