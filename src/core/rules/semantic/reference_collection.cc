/*
 * Walks contract schemas and hands each model reference to a sink as a RefEdge, together with
 * where it was written and who owns it. The visitors for one operation or one shared model pick
 * the schemas and name the source node, `walk_schema` does the search, and the list visitors
 * repeat that over a whole project. The `collect_*` functions are the same walks with a sink that
 * appends to a vector, so both forms yield one order.
 */
#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/rules/schema/mapping_keys.h"
#include "core/rules/semantic/reference_edges.h"

namespace tembro {
namespace {

// The emptiness test guards the read of `[0]`. A lone "$" counts as shorthand too and yields an
// empty reference text, which `resolve_ref_edge` answers with "missing".
bool is_shorthand(const Value& value) {
  return value.is_text() && !value.as_text().empty() && value.as_text()[0] == '$';
}

// The entries of a mapping with their keys as written in locations, in the schema stage's
// one key order (text keys by code point).
std::vector<std::pair<std::string, const Value*>> sorted_named_entries(const Value& mapping) {
  // Holds pointers into `mapping`, which must stay alive and unchanged while the result is used.
  std::vector<std::pair<std::string, const Value*>> out;
  for (const ValueEntry* entry : sorted_entries(mapping)) out.emplace_back(python_str(entry->first), &entry->second);
  return out;
}

// A place in the walk: the schema under a parent's `properties` (key set) or
// `items` (key null). Locations are spelled out only for places that hold a
// reference, which are few next to the places walked.
struct Place {
  // Index into the walk's `places`, or kRoot for a direct child of the walked schema.
  std::uint32_t parent;
  const Value* key;
};
constexpr std::uint32_t kRoot = 0xffffffffu;

struct Step {
  const Value* schema;
  std::uint32_t place;
  bool shorthand;
};

// The walk of `collect_refs_from_schema`, handing each edge to `sink` as it is found.
void walk_schema(const Value& schema, const std::string& location_prefix, const std::string& source_node,
                 const RefEdgeSink& sink, const std::string& context_kind,
                 const std::optional<std::string>& owner_operation_id, const LocalModelNames& owner_local_models) {
  // Only grows during a walk, so an index stays good after a reallocation and a finished branch
  // can still be named.
  std::vector<Place> places;
  std::vector<std::uint32_t> chain;
  // Climbs from the place to the root, then spells the chain in reverse: `items` under property
  // `tags` gives the prefix plus ".properties.tags.items". kRoot gives the bare prefix. `chain` is
  // a scratch buffer cleared on each call.
  auto location = [&](std::uint32_t place) {
    chain.clear();
    for (std::uint32_t at = place; at != kRoot; at = places[at].parent) chain.push_back(at);
    std::string out = location_prefix;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Place& p = places[*it];
      if (p.key == nullptr) {
        out += ".items";
      } else {
        out += ".properties.";
        out += python_str(*p.key);
      }
    }
    return out;
  };
  auto add = [&](std::string ref_raw, std::string ref_location, std::string source_location) {
    sink(RefEdge{source_node, std::move(source_location), std::move(ref_raw), std::move(ref_location), context_kind,
                 owner_operation_id, owner_local_models});
  };
  // Depth first in document order with an explicit stack: a schema's own `$ref` first, then
  // its properties by name (each searched fully before the next), then `items`.
  std::vector<Step> stack;
  stack.push_back(Step{&schema, kRoot, false});
  std::vector<Step> children;
  while (!stack.empty()) {
    // Copied before the pop, because the pushes below reuse the slot.
    Step step = stack.back();
    stack.pop_back();
    // A shorthand has its own place but is held by the parent schema, so "$User" in property
    // `owner` gets a reference location ending in ".properties.owner" and a source location one
    // level up. The root is pushed with `shorthand` false, so `places[step.place]` is not reached
    // with kRoot.
    if (step.shorthand) {
      add(step.schema->as_text().substr(1), location(step.place), location(places[step.place].parent));
      continue;
    }
    const Value& node = *step.schema;
    if (!node.is_map()) continue;
    // A `$ref` does not end the search here: `properties` and `items` beside it are still walked.
    // A `$ref` that is not text yields no edge.
    if (const Value* ref = node.find("$ref"); ref != nullptr && ref->is_text()) {
      std::string here = location(step.place);
      add(ref->as_text(), here + ".$ref", here);
    }
    children.clear();
    auto child = [&](const Value* key, const Value& value) {
      bool shorthand = is_shorthand(value);
      // Lists, numbers and plain texts are dropped before they take a place or a step.
      if (!shorthand && !value.is_map()) return;
      places.push_back(Place{step.place, key});
      children.push_back(Step{&value, static_cast<std::uint32_t>(places.size() - 1), shorthand});
    };
    if (const Value* properties = node.find("properties"); properties != nullptr && properties->is_map()) {
      for (const ValueEntry* entry : sorted_entries(*properties)) child(&entry->first, entry->second);
    }
    if (const Value* items = node.find("items"); items != nullptr) child(nullptr, *items);
    // Pushed last to first so that the first child is popped next; its own children then land on
    // top of its siblings.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
}

}  // namespace

void collect_refs_from_schema(const Value& schema, const std::string& location_prefix, const std::string& source_node,
                              std::vector<RefEdge>& edges, const std::string& context_kind,
                              const std::optional<std::string>& owner_operation_id,
                              const LocalModelNames& owner_local_models) {
  walk_schema(
      schema, location_prefix, source_node, [&](RefEdge&& edge) { edges.push_back(std::move(edge)); }, context_kind,
      owner_operation_id, owner_local_models);
}

void visit_operation_reference_edges(const Operation& operation, const RefEdgeSink& sink) {
  const EndpointContract& contract = operation.contract;
  const std::string base = operation.contract_relpath.generic_string();
  const std::string source = "operation:" + operation.operation_id;
  const std::optional<std::string> owner = operation.operation_id;
  const auto local_models = sorted_named_entries(contract.local_models);
  // Only a text name can equal a reference's text; other names still get their nodes.
  std::set<std::string> names;
  for (const auto& [key, schema] : contract.local_models.entries()) {
    if (key.is_text()) names.insert(key.as_text());
  }
  const LocalModelNames local_names(std::move(names));

  auto walk = [&](const Value& schema, const std::string& prefix) {
    walk_schema(schema, base + ":" + prefix, source, sink, "operation", owner, local_names);
  };
  walk(contract.request_path, "request.path");
  walk(contract.request_query, "request.query");
  walk(contract.request_body, "request.body");
  walk(contract.response_body, "response.body");
  // The index is the position in the full list, so an entry without a mapping body is skipped
  // without renumbering the later ones.
  for (std::size_t index = 0; index < contract.errors.size(); ++index) {
    const Value* body = contract.errors[index].find("body");
    if (body != nullptr && body->is_map()) walk(*body, "errors[" + std::to_string(index) + "].body");
  }
  // Each local model is its own source node instead of the operation's, which lets the cycle check
  // link models to each other.
  for (const auto& [name, schema] : local_models) {
    walk_schema(*schema, base + ":local_models." + name, local_node_id(operation.operation_id, name), sink,
                "local_model", owner, local_names);
  }
}

void visit_shared_model_reference_edges(const SharedModelDef& model, const RefEdgeSink& sink) {
  // These edges carry no owner and no local names, so a shared model cannot resolve to an
  // operation's local model. One empty instance serves all calls.
  static const LocalModelNames no_local_models;
  walk_schema(model.schema, model.location + ":model", "shared_model:" + model.key, sink, "shared_model", std::nullopt,
              no_local_models);
}

void visit_operation_reference_edges(const std::vector<Operation>& operations, const RefEdgeSink& sink) {
  for (const auto& operation : operations) visit_operation_reference_edges(operation, sink);
}

void visit_shared_model_reference_edges(const NormalizedModelRegistry& registry, const RefEdgeSink& sink) {
  for (const auto& entry : registry.shared_models) visit_shared_model_reference_edges(entry.second, sink);
}

std::vector<RefEdge> collect_operation_reference_edges(const std::vector<Operation>& operations) {
  std::vector<RefEdge> edges;
  visit_operation_reference_edges(operations, [&](RefEdge&& edge) { edges.push_back(std::move(edge)); });
  return edges;
}

std::vector<RefEdge> collect_shared_model_reference_edges(const NormalizedModelRegistry& registry) {
  std::vector<RefEdge> edges;
  visit_shared_model_reference_edges(registry, [&](RefEdge&& edge) { edges.push_back(std::move(edge)); });
  return edges;
}

}  // namespace tembro
