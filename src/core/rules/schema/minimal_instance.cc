/*
 * Builds a small example value from a schema node by recursion. `make` follows references until it
 * reaches a node that makes none, `make_node` turns that node into a value, and it calls `make`
 * again for each required property. Both rely on the set of open models, which stops recursive
 * models. Each call of minimal_instance starts with a fresh Synthesizer, so nothing carries over.
 */
#include "core/rules/schema/minimal_instance.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tembro {
namespace {

// A node that is not a mapping, a missing key and a value that is not a boolean, such as the text
// "true", all count as false.
bool flag(const Value& node, std::string_view key) {
  const Value* value = node.is_map() ? node.find(key) : nullptr;
  return value != nullptr && value->is_bool() && value->as_bool();
}

Value text_of_format(const Value& node) {
  const Value* format = node.find("format");
  const std::string_view name = format != nullptr && format->is_text() ? std::string_view(format->as_text()) : "";
  if (name == "date") return Value::text("1970-01-01");
  if (name == "date-time") return Value::text("1970-01-01T00:00:00Z");
  if (name == "time") return Value::text("00:00:00");
  if (name == "uuid") return Value::text("00000000-0000-0000-0000-000000000000");
  if (name == "email") return Value::text("user@example.com");
  if (name == "uri" || name == "url") return Value::text("https://example.com/");
  return Value::text("");
}

class Synthesizer {
 public:
  explicit Synthesizer(const ModelIndex& models) : models_(models) {}

  Value make(const Value& start, const Value* local_models) {
    const Value* node = &start;
    // Read before the loop moves `node` on, because a `nullable` beside a `$ref` belongs to the
    // place that refers, not to the model.
    const bool nullable = flag(*node, "nullable");
    // Holds the keys opened by this call, so that it closes those alone and leaves the ones of
    // outer calls open.
    std::vector<std::string> entered;
    Value result;
    bool ended = false;
    while (const Value* ref = schema_reference(*node)) {
      const std::optional<ResolvedModel> target = models_.resolve(*ref, local_models);
      // The scope is part of the key: a local and a shared model may share a name.
      std::string key =
          (target && target->local_models != nullptr ? "local:" : "shared:") + (target ? target->name : std::string());
      // With a model Node whose required property `next` refers to Node, the inner call finds the
      // key open and gives an empty object, so the result is {next: {}}.
      if (!target || open_.count(key) != 0) {
        result = nullable || flag(target ? *target->schema : start, "nullable") ? Value() : Value::map({});
        ended = true;
        break;
      }
      open_.insert(key);
      entered.push_back(std::move(key));
      node = target->schema;
      // The scope changes with the node: inside a shared model the operation's local models are no
      // longer visible.
      local_models = target->local_models;
    }
    if (!ended) result = make_node(*node, local_models);
    // The keys must stay open until make_node returns, since it is the nested properties that may
    // refer back. Closing them then lets a sibling property use the same model in full.
    for (const std::string& key : entered) open_.erase(key);
    return result;
  }

 private:
  Value make_node(const Value& node, const Value* local_models) {
    if (!node.is_map()) return Value();
    // An enum wins over the declared type; an empty one is passed over and the type decides.
    if (const Value* values = node.find("enum"); values != nullptr && values->is_list() && values->size() != 0) {
      return values->items().front();
    }
    const Value* type = node.find("type");
    const std::string_view declared = type != nullptr && type->is_text() ? std::string_view(type->as_text()) : "";
    if (declared == "string") return text_of_format(node);
    if (declared == "integer" || declared == "number") return Value::integer(0);
    if (declared == "boolean") return Value::boolean(false);
    if (declared == "array") return Value::list({});
    if (declared == "null") return Value();
    // A node with `properties` but no type written as text is treated as an object.
    if (declared == "object" || node.find("properties") != nullptr) {
      ValueEntries members;
      const Value* properties = node.find("properties");
      if (properties != nullptr && properties->is_map()) {
        for (const auto& [name, property] : properties->entries()) {
          // `required` is read as a flag on the property itself, not as a list of names on the
          // object.
          if (!flag(property, "required")) continue;
          members.emplace_back(name, make(property, local_models));
        }
      }
      return Value::map(std::move(members));
    }
    return Value();
  }

  const ModelIndex& models_;
  std::set<std::string> open_;  // the models being made, outermost first
};

}  // namespace

Value minimal_instance(const Value& node, const ModelIndex& models, const Value* local_models) {
  return Synthesizer(models).make(node, local_models);
}

}  // namespace tembro
