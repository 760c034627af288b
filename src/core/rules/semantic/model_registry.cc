/*
 * Gathers the models of a project into lookup tables: shared models by key and by short name,
 * local models by node id, and the owners of local names. Shared documents are filtered and keyed
 * first, then duplicates are reported, and then local models are added from the operations. The
 * location table comes last because it is derived from both model tables.
 */
#include "core/rules/semantic/model_registry.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/rules/schema/mapping_keys.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/text/unicode.h"

namespace tembro {
namespace {

// The namespace of a shared model: its directory, "/" turned into ".", outer dots removed.
std::string shared_model_namespace(std::string_view relpath) {
  // For "billing/v1/invoice.yaml" the directory "billing/v1" becomes "billing.v1"; a path without
  // a slash has no namespace.
  const auto slash = relpath.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string dotted(relpath.substr(0, slash));
  for (char& c : dotted) {
    if (c == '/') c = '.';
  }
  const auto first = dotted.find_first_not_of('.');
  // A directory made of dots and slashes alone, such as "." in "./invoice.yaml", counts as no
  // namespace.
  if (first == std::string::npos) return {};
  const auto last = dotted.find_last_not_of('.');
  return dotted.substr(first, last - first + 1);
}

// Takes the list by value so that sorting leaves the caller's order alone.
std::string join_sorted(std::vector<std::string> items) {
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

}  // namespace

std::string local_node_id(std::string_view operation_id, std::string_view local_name) {
  std::string id = "local_model:";
  id += operation_id;
  id += '.';
  id += local_name;
  return id;
}

// The file's own name plays no part: "billing/a.yaml" and "billing/b.yaml" that both declare "
// Invoice " share the key "billing.Invoice".
std::string shared_model_key(std::string_view relpath, std::string_view name) {
  const std::string short_name(trim(name));
  const std::string ns = shared_model_namespace(relpath);
  return ns.empty() ? short_name : ns + "." + short_name;
}

bool declares_shared_model_contract(const Value& root) {
  const Value* type = root.find("contract_type");
  // Only a text can read "shared_model"; a missing key means an operation contract.
  return type != nullptr && type->is_text() && to_lower(trim(type->as_text())) == "shared_model";
}

NormalizedModelRegistry build_normalized_model_registry(const std::vector<Operation>& operations,
                                                        const std::vector<ContractDocument>& shared_model_documents,
                                                        std::vector<ValidationDiagnostic>& diagnostics) {
  NormalizedModelRegistry registry;
  std::map<std::string, std::vector<std::string>> locations_by_key;
  for (const auto& document : shared_model_documents) {
    // Documents that cannot supply a model are passed over without a finding here. The order
    // matters, as the data must be present before its kind is tested.
    if (document.parse_error || !document.data || !document.data->is_map()) continue;
    const Value& root = *document.data;
    if (!declares_shared_model_contract(root)) continue;
    const Value* name = root.find("name");
    const Value* model = root.find("model");
    if (name == nullptr || !name->is_text() || is_blank(name->as_text())) continue;
    if (model == nullptr || !model->is_map()) continue;
    const std::string location = document.contract_relpath.generic_string();
    std::string key = shared_model_key(location, name->as_text());
    // Every location is recorded, the first included, because the registry itself keeps one
    // definition per key and could not show the duplicates afterwards.
    locations_by_key[key].push_back(location);
    // `try_emplace` leaves an existing entry alone, which is what makes the first document win.
    registry.shared_models.try_emplace(key, SharedModelDef{key, std::string(trim(name->as_text())), location, *model});
  }
  for (const auto& [key, locations] : locations_by_key) {
    if (locations.size() < 2) continue;
    // One finding covers the whole group; its location is the sorted, comma-joined list of all the
    // files involved.
    diagnostics.push_back(ValidationDiagnostic{std::string(SEMANTIC_DUPLICATE_SHARED_MODEL_NAME), "error",
                                               "Duplicate shared model key '" + key + "'.", join_sorted(locations),
                                               std::string(RULE_SHARED_MODEL_UNIQUE), std::nullopt});
  }

  // Keys arrive in ascending order, so every list is sorted as it is built.
  for (const auto& [key, def] : registry.shared_models) registry.shared_by_short[def.short_name].push_back(key);

  for (const auto& operation : operations) {
    const std::string relpath = operation.contract_relpath.generic_string();
    for (const auto& [name, schema] : operation.contract.local_models.entries()) {
      // Unlike shared models, a repeated id takes the latest schema. Names that are not texts are
      // registered under their `python_str` form.
      registry.local_models.insert_or_assign(local_node_id(operation.operation_id, python_str(name)),
                                             LocalModelDef{operation.operation_id, relpath, schema});
      // Only a text name can equal a reference's text.
      if (name.is_text()) registry.local_name_owners[name.as_text()].insert(operation.operation_id);
    }
  }

  // The ids match those of the graph nodes. A shared model's location gains ":model" to point at
  // its schema, while a local model keeps the plain contract path.
  for (const auto& [key, def] : registry.shared_models)
    registry.node_locations["shared_model:" + key] = def.location + ":model";
  for (const auto& [id, def] : registry.local_models) registry.node_locations[id] = def.contract_relpath;
  return registry;
}

}  // namespace tembro
