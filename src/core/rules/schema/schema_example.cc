/*
 * Compares values with schema nodes in two ways. `check` tests an example against the node it
 * belongs to, descends through properties and items without resolving references, and writes
 * messages to a sink; `instance_differences` uses a walker that does follow model references and
 * collects located differences up to a limit. Both draw on two caches keyed by the address of a
 * mapping's entries or a list's items. A properties slot is created first and indexed later, when
 * lookups by name are needed.
 */
#include "core/rules/schema/schema_example.h"

#include <algorithm>
#include <unordered_set>

#include "core/rules/schema/mapping_keys.h"
#include "core/text/json_writer.h"

namespace tembro {
namespace {

// The result depends on the order of the calls, which suits lists: [1, 2] and [2, 1] pass through
// different seeds. Overflow merely wraps, as size_t is unsigned.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// A hash consistent with Value equality that also spreads lists, sets and mappings.
std::size_t deep_hash(const Value& v) {
  switch (v.kind()) {
    case ValueKind::List: {
      std::size_t h = 0x51;
      for (const Value& item : v.items()) h = mix(h, deep_hash(item));
      return h;
    }
    // Equal sets may list their members in different orders, so the member hashes are added, which
    // gives the same sum in any order. Mappings below do likewise.
    case ValueKind::Set: {
      std::size_t h = 0x53;
      for (const Value& item : v.items()) h += mix(0, deep_hash(item));
      return h;
    }
    case ValueKind::Map: {
      std::size_t h = 0x4d;
      // The key's hash seeds the mix, tying each value to its key: {a: 1, b: 2} and {a: 2, b: 1}
      // add up different terms.
      for (const auto& [key, value] : v.entries()) h += mix(key.hash(), deep_hash(value));
      return h;
    }
    default:
      return v.hash();
  }
}

struct DeepHash {
  std::size_t operator()(const Value& v) const { return deep_hash(v); }
};

// Enums at most this long are searched in place.
constexpr std::size_t kLinearEnum = 8;

}  // namespace

// Filled in two stages: `sorted` when the slot is created, `position` and `required` once
// `indexed` is set. A caller that needs only the order does not pay for hashing the names.
struct ExampleChecker::Properties {
  Value keep;  // holds the mapping alive while its address keys the cache
  std::vector<const ValueEntry*> sorted;
  bool indexed = false;
  std::unordered_map<Value, std::size_t, ValueHash> position;  // key -> index in `sorted`
  std::vector<std::size_t> required;                           // indexes whose node has `required: true`
};

// `keep` serves as in Properties: if the list were freed, another could take its address and be
// answered from the wrong set.
struct ExampleChecker::Enum {
  Value keep;
  std::unordered_set<Value, DeepHash> values;
};

// Constructor and destructor are defined here because destroying the unique_ptr members needs the
// complete Properties and Enum types, which the header only declares.
ExampleChecker::ExampleChecker() = default;
ExampleChecker::~ExampleChecker() = default;

// An integer fits "number", but a float does not fit "integer". The walker passes an empty name
// for a node without a text type, and that falls through to true.
bool is_example_type_compatible(std::string_view type, const Value& value) {
  if (type == "object") return value.is_map();
  if (type == "array") return value.is_list();
  if (type == "string") return value.is_text();
  if (type == "integer") return value.is_int();
  if (type == "number") return value.is_int() || value.is_float();
  if (type == "boolean") return value.is_bool();
  if (type == "null") return value.is_null();
  return true;
}

ExampleChecker::Properties& ExampleChecker::properties_info(const Value& properties) {
  // The structure sits behind a unique_ptr, so a returned reference stays valid while deeper
  // recursion adds further slots.
  auto& slot = properties_[properties.entries().data()];
  if (!slot) {
    slot = std::make_unique<Properties>();
    slot->keep = properties;
    slot->sorted = sorted_entries(properties);
  }
  return *slot;
}

void ExampleChecker::index_properties(Properties& info) {
  if (info.indexed) return;
  info.indexed = true;
  info.position.reserve(info.sorted.size());
  for (std::size_t i = 0; i < info.sorted.size(); ++i) {
    const auto& [name, property] = *info.sorted[i];
    info.position.emplace(name, i);
    const Value* required = property.is_map() ? property.find("required") : nullptr;
    // Only a boolean true makes a property required. Indexes are appended in ascending order, so
    // missing names are later reported in key order.
    if (required != nullptr && required->is_bool() && required->as_bool()) info.required.push_back(i);
  }
}

const std::vector<const ValueEntry*>& ExampleChecker::sorted_properties(const Value& properties) {
  return properties_info(properties).sorted;
}

bool ExampleChecker::enum_contains(const Value& values, const Value& example) {
  const ValueItems items = values.items();
  // Eight members are scanned directly; a ninth makes the first query build a hash set that later
  // queries reuse. This pays off when many elements of a long array example are tested against one
  // enum.
  if (items.size() <= kLinearEnum) return std::find(items.begin(), items.end(), example) != items.end();
  auto& slot = enums_[items.data()];
  if (!slot) {
    slot = std::make_unique<Enum>();
    slot->keep = values;
    slot->values.reserve(items.size());
    for (const Value& item : items) slot->values.insert(item);
  }
  return slot->values.count(example) != 0;
}

// An enum miss does not end the check, so one example can get both an enum and a type finding. A
// type mismatch does end it, since members of a value of the wrong kind cannot be matched to the
// node.
void ExampleChecker::check(FindingSink& sink, const FieldPath& field, const Value& node, const Value& example) {
  if (sink.full()) return;
  const FieldPath example_path = field.child("example");
  if (const Value* values = node.find("enum");
      values != nullptr && values->is_list() && !enum_contains(*values, example)) {
    std::string path = field.str();
    add_invalid_value(sink, example_path,
                      "Field '" + path + ".example' must be one of the enum values declared in '" + path + ".enum'.");
  }
  const Value* type = node.find("type");
  if (type == nullptr || !type->is_text()) return;
  const std::string& declared = type->as_text();
  if (!is_example_type_compatible(declared, example)) {
    add_invalid_value(sink, example_path,
                      "Field '" + field.str() + ".example' must be compatible with type '" + declared + "'.");
    return;
  }

  if (declared == "object" && example.is_map()) {
    const Value* properties = node.find("properties");
    if (properties == nullptr || !properties->is_map()) return;
    Properties& info = properties_info(*properties);
    index_properties(info);

    std::vector<const Value*> undeclared;
    std::vector<std::pair<std::size_t, const Value*>> matched;  // property index, example value
    for (const auto& [key, value] : example.entries()) {
      // An unhashable key cannot be looked up in the hash map, so it goes straight to the
      // undeclared ones.
      auto it = key.is_unhashable() ? info.position.end() : info.position.find(key);
      if (it == info.position.end()) {
        undeclared.push_back(&key);
      } else {
        matched.emplace_back(it->second, &value);
      }
    }
    if (!undeclared.empty()) {
      // Passes the room left in the sink as the limit, since further keys could not be reported.
      // The inner min keeps the unsigned subtraction from wrapping.
      sort_keys(undeclared, FindingSink::MAX_FINDINGS - std::min(sink.size(), FindingSink::MAX_FINDINGS));
      std::string path = field.str();
      for (const Value* key : undeclared) {
        if (sink.full()) break;
        std::string name = python_str(*key);
        sink.add(SCHEMA_INVALID_VALUE, RULE_FIELD_VALUE, path + ".example." + name,
                 "Field '" + path + ".example." + name + "' is not declared in '" + path + ".properties'.");
      }
    }
    // Members arrive in the order of the example. Sorting by property index is what the binary
    // search below relies on, and it makes nested findings follow key order.
    std::stable_sort(matched.begin(), matched.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t index : info.required) {
      // With matched indexes 0, 1 and 3, a search for required index 2 lands on 3; the indexes
      // differ, so the property is reported as missing.
      auto found = std::lower_bound(matched.begin(), matched.end(), index,
                                    [](const auto& entry, std::size_t i) { return entry.first < i; });
      if (found != matched.end() && found->first == index) continue;
      if (sink.full()) break;
      std::string path = field.str();
      std::string name = python_str(info.sorted[index]->first);
      sink.add(SCHEMA_INVALID_VALUE, RULE_FIELD_VALUE, path + ".example." + name,
               "Field '" + path + ".example' must include required property '" + name + "'.");
    }
    const FieldPath properties_path = field.child("properties");
    for (const auto& [index, value] : matched) {
      const auto& [name, property] = *info.sorted[index];
      // A property that is not a mapping, such as a shorthand reference in text form, is passed
      // over.
      if (property.is_map()) check(sink, properties_path.child(name), property, *value);
    }
    return;
  }

  if (declared == "array" && example.is_list()) {
    const Value* items = node.find("items");
    if (items == nullptr || !items->is_map()) return;
    const FieldPath items_path = field.child("items");
    // Elements share one path without a position, so findings from different elements name the
    // same field.
    for (const Value& element : example.items()) check(sink, items_path, *items, element);
  }
}

// Reference chains longer than this (a model that is only a reference to
// another, and so on) are taken for cycles.
constexpr int kMaxReferenceHops = 64;

// Holds the state of one walk. `location` is a stack: each step pushes a name or position and must
// pop it again, while every recorded difference stores the location as it stood at that moment.
struct ExampleChecker::InstanceWalk {
  ExampleChecker& checker;
  const ModelIndex& models;
  std::size_t limit;
  std::vector<InstanceDifference> out;
  ValueList location;

  bool full() const { return out.size() >= limit; }
  void add(InstanceMismatch mismatch, std::string expected) {
    if (!full()) out.push_back(InstanceDifference{location, mismatch, std::move(expected)});
  }
  // With the location at ["user"], a missing "id" is recorded at ["user", "id"], after which the
  // location is ["user"] again.
  void add_member(InstanceMismatch mismatch, const Value& name) {
    location.push_back(name);
    add(mismatch, {});
    location.pop_back();
  }

  static bool is_nullable(const Value& node) {
    const Value* nullable = node.is_map() ? node.find("nullable") : nullptr;
    return nullable != nullptr && nullable->is_bool() && nullable->as_bool();
  }

  // `local_models` is a by-value pointer, so changing it on entering a model affects this subtree
  // and not the siblings walked by the caller.
  void walk(const Value& start, const Value& value, const Value* local_models) {
    if (full()) return;
    const Value* node = &start;
    bool nullable = is_nullable(*node);
    for (int hops = 0; const Value* ref = schema_reference(*node); ++hops) {
      // Sixty-four references are followed; one more is reported as unresolved, which ends cycles
      // that never enter the value.
      const std::optional<ResolvedModel> target = models.resolve(*ref, local_models);
      if (!target || hops == kMaxReferenceHops) return add(InstanceMismatch::unresolved_model, ref->as_text());
      node = target->schema;
      // References inside the target are resolved from the target's own local models, not from
      // those of the node that referred to it.
      local_models = target->local_models;
      // One `nullable: true` anywhere along the reference chain is enough to admit null.
      nullable = nullable || is_nullable(*node);
    }
    if (!node->is_map()) return;
    const Value* type = node->find("type");
    const std::string declared = type != nullptr && type->is_text() ? type->as_text() : std::string();
    // Null is settled before type and enum: for a "string" node it gives null_not_allowed rather
    // than wrong_type, and an admitted null need not be among the enum members.
    if (value.is_null() && declared != "null") {
      if (!nullable) add(InstanceMismatch::null_not_allowed, declared);
      return;
    }
    if (!is_example_type_compatible(declared, value)) return add(InstanceMismatch::wrong_type, declared);
    if (const Value* values = node->find("enum");
        values != nullptr && values->is_list() && !checker.enum_contains(*values, value)) {
      return add(InstanceMismatch::not_in_enum, to_json(*values, JsonStyle::compact));
    }
    // The branch follows the kind of the value, not the declared type, so a node without a type
    // still has its properties compared.
    if (value.is_map()) {
      const Value* properties = node->find("properties");
      if (properties == nullptr || !properties->is_map()) return;
      Properties& info = checker.properties_info(*properties);
      checker.index_properties(info);
      std::vector<const Value*> undeclared;
      // One place for each property in key order; a null pointer left after the loop means the
      // member is absent.
      std::vector<const Value*> found(info.sorted.size(), nullptr);
      for (const auto& [key, member] : value.entries()) {
        auto it = key.is_unhashable() ? info.position.end() : info.position.find(key);
        if (it == info.position.end()) {
          undeclared.push_back(&key);
        } else {
          found[it->second] = &member;
        }
      }
      sort_keys(undeclared, limit);
      for (const Value* key : undeclared) add_member(InstanceMismatch::undeclared_member, *key);
      for (std::size_t index : info.required) {
        if (found[index] == nullptr) add_member(InstanceMismatch::missing_member, info.sorted[index]->first);
      }
      for (std::size_t i = 0; i < found.size() && !full(); ++i) {
        if (found[i] == nullptr) continue;
        location.push_back(info.sorted[i]->first);
        // Unlike in `check`, a property schema that is not a mapping is passed on too, so that the
        // walk can test it for a reference.
        walk(info.sorted[i]->second, *found[i], local_models);
        location.pop_back();
      }
      return;
    }
    if (value.is_list()) {
      const Value* items = node->find("items");
      if (items == nullptr) return;
      std::int64_t position = 0;
      for (const Value& element : value.items()) {
        if (full()) break;
        location.push_back(Value::integer(position++));
        walk(*items, element, local_models);
        location.pop_back();
      }
    }
  }
};

std::vector<InstanceDifference> ExampleChecker::instance_differences(const Value& node, const Value& instance,
                                                                     const ModelIndex& models,
                                                                     const Value* local_models, std::size_t limit) {
  InstanceWalk walk{*this, models, limit, {}, {}};
  walk.walk(node, instance, local_models);
  // The explicit move is needed because a member of a local object is not moved from implicitly on
  // return.
  return std::move(walk.out);
}

std::vector<ValidationDiagnostic> validate_schema_example(std::string_view relpath, std::string_view field,
                                                          const Value& node, const Value& example) {
  FindingSink sink(relpath);
  ExampleChecker checker;
  checker.check(sink, FieldPath(field), node, example);
  return sink.take();
}

}  // namespace tembro
