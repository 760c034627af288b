/*
 * Turns model references into the schema nodes they name. A reference is reduced to a bare name,
 * which is looked up among the local models and then the shared ones, and resolve_top repeats this
 * along a chain. Results point into the index or into `local_models`, so both must outlive them.
 */
#include "core/rules/schema/model_index.h"

#include <string_view>
#include <utility>

#include "core/text/unicode.h"

namespace tembro {
namespace {

constexpr std::string_view COMPONENT_PREFIX = "#/components/schemas/";

// `#/components/schemas/pets.Pet` gives `pets.Pet` and `$Pet` gives `Pet`. A value that is not
// text gives an empty name, which resolve_name answers with no model.
std::string model_name(const Value& ref) {
  if (!ref.is_text()) return {};
  std::string_view name = ref.as_text();
  if (name.starts_with(COMPONENT_PREFIX)) name.remove_prefix(COMPONENT_PREFIX.size());
  name = trim(name);
  if (name.starts_with('$')) name.remove_prefix(1);
  return std::string(name);
}

}  // namespace

ModelIndex::ModelIndex(Value components) : components_(std::move(components)) {
  if (!components_.is_map()) components_ = Value::map({});
  for (const auto& [key, model] : components_.entries()) {
    if (!key.is_text()) continue;
    const std::string& component = key.as_text();
    const std::size_t dot = component.rfind('.');
    // `pets.Pet` is filed under `Pet`, and a name without a dot under itself. Two names in one
    // list mean that the short name is ambiguous.
    by_short_name_[dot == std::string::npos ? component : component.substr(dot + 1)].push_back(component);
  }
}

std::optional<ResolvedModel> ModelIndex::resolve(const Value& ref, const Value* local_models) const {
  return resolve_name(model_name(ref), local_models);
}

std::optional<ResolvedModel> ModelIndex::resolve_name(const std::string& name, const Value* local_models) const {
  if (name.empty()) return std::nullopt;
  // A dot marks a shared model, so local models are not searched even when the lookup fails.
  if (name.find('.') != std::string::npos) {
    const Value* model = components_.find(name);
    if (model == nullptr) return std::nullopt;
    return ResolvedModel{model, nullptr, name};
  }
  // Local models are tried first, so a local `Pet` resolves even if several shared models end in
  // `Pet`.
  if (local_models != nullptr && local_models->is_map()) {
    if (const Value* model = local_models->find(name)) return ResolvedModel{model, local_models, name};
  }
  auto found = by_short_name_.find(name);
  if (found == by_short_name_.end() || found->second.size() != 1) return std::nullopt;
  // The full component name is returned, not the short one asked for, so a model has one name
  // however it was referred to.
  return ResolvedModel{components_.find(found->second.front()), nullptr, found->second.front()};
}

const Value* schema_reference(const Value& node) {
  if (node.is_text()) return node.as_text().starts_with('$') ? &node : nullptr;
  if (!node.is_map()) return nullptr;
  const Value* ref = node.find("$ref");
  return ref != nullptr && ref->is_text() ? ref : nullptr;
}

std::pair<const Value*, const Value*> ModelIndex::resolve_top(const Value& fragment, const Value* local_models) const {
  // A bound on the chain, so that references that go round end.
  constexpr int max_hops = 64;
  const Value* node = &fragment;
  for (int hops = 0; hops < max_hops; ++hops) {
    const Value* ref = schema_reference(*node);
    if (ref == nullptr) break;
    const std::optional<ResolvedModel> target = resolve(*ref, local_models);
    // A reference that can't be resolved leaves `node` at the node that makes it, and that one is
    // returned.
    if (!target) break;
    node = target->schema;
    local_models = target->local_models;
  }
  return {node, local_models};
}

}  // namespace tembro
