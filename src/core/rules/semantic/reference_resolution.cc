/*
 * Turns a reference text into a node id or a reason why there is none, in a fixed order: qualified
 * shared key, the operation's own local models, shared short names, then names known only as local
 * models. A dotted name stops at the first step, found or not. `resolve_model_reference` builds a
 * stand-alone edge and follows the same path.
 */
#include "core/rules/semantic/reference_edges.h"
#include "core/text/unicode.h"

namespace tembro {

RefResolution resolve_ref_edge(const RefEdge& edge, const NormalizedModelRegistry& registry) {
  std::string_view name = trim(edge.ref_raw);
  // Removes one "$" at most, so " $User " and "User" look up the same name, while a lone "$"
  // becomes empty and counts as missing.
  if (!name.empty() && name.front() == '$') name.remove_prefix(1);
  if (name.empty()) return {"missing", ""};
  const std::string text(name);

  if (text.find('.') != std::string::npos) {
    if (registry.shared_models.count(text) != 0) return {"resolved", "shared_model:" + text};
    return {"missing", ""};
  }
  if ((edge.context_kind == "operation" || edge.context_kind == "local_model") &&
      edge.owner_local_models.count(text) != 0) {
    if (!edge.owner_operation_id) return {"missing", ""};
    return {"resolved", local_node_id(*edge.owner_operation_id, text)};
  }
  // Checked before the scope test, so a name that is both shared and local to another operation is
  // judged as a shared one.
  if (auto found = registry.shared_by_short.find(text); found != registry.shared_by_short.end()) {
    if (found->second.size() == 1) return {"resolved", "shared_model:" + found->second.front()};
    return {"ambiguous", ""};
  }
  if (registry.local_name_owners.count(text) != 0) return {"scope_leak", ""};
  return {"missing", ""};
}

RefResolution resolve_model_reference(const std::string& ref_raw, const std::string& context_kind,
                                      const std::optional<std::string>& owner_operation_id,
                                      const LocalModelNames& owner_local_models,
                                      const NormalizedModelRegistry& registry) {
  const RefEdge edge{"manual:resolver", "manual:resolver",  ref_raw,           "manual:resolver",
                     context_kind,      owner_operation_id, owner_local_models};
  return resolve_ref_edge(edge, registry);
}

}  // namespace tembro
