/*
 * Checks shared models across a project: documents in the wrong directory, references that do not
 * resolve, and cycles among models. `append_shared_model_semantics` drives it, building the
 * registry first, then resolving each reference as the walks find it, and last searching the graph
 * made from the resolved edges between models. Tasks share the registry read-only and keep results
 * in their own slot, so the merged list does not depend on scheduling.
 */
#include <iterator>

#include "core/parallel/in_parallel.h"
#include "core/rules/semantic/dependency_graph.h"
#include "core/rules/semantic/model_registry.h"
#include "core/rules/semantic/reference_edges.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/rules/semantic/semantic_steps.h"

namespace tembro {
namespace {

ValidationDiagnostic location_finding(const ContractDocument& document, std::string message) {
  return ValidationDiagnostic{std::string(SEMANTIC_CONTRACT_TYPE_LOCATION_MISMATCH),
                              "error",
                              std::move(message),
                              document.contract_relpath.generic_string(),
                              std::string(RULE_CONTRACT_TYPE_LOCATION),
                              std::nullopt};
}

bool readable_mapping(const ContractDocument& document) {
  // `data` is tested before it is dereferenced; both location loops rely on this before they use
  // `*document.data`.
  return !document.parse_error && document.data && document.data->is_map();
}

// Meant for any kind but "resolved": whatever is neither "ambiguous" nor "scope_leak" is worded as
// missing. The finding points at the reference itself, not at the schema around it.
ValidationDiagnostic unresolved_finding(const RefEdge& edge, const std::string& kind) {
  if (kind == "ambiguous") {
    return {std::string(SEMANTIC_AMBIGUOUS_MODEL_REFERENCE),
            "error",
            "Reference '" + edge.ref_raw + "' is ambiguous across shared models.",
            edge.ref_location,
            std::string(RULE_MODEL_REF_RESOLUTION),
            std::nullopt};
  }
  if (kind == "scope_leak") {
    return {std::string(SEMANTIC_SCOPE_LEAK),
            "error",
            "Reference '" + edge.ref_raw + "' violates shared/local scope boundaries.",
            edge.ref_location,
            std::string(RULE_SCOPE_BOUNDARY),
            std::nullopt};
  }
  return {std::string(SEMANTIC_MISSING_MODEL_REFERENCE),
          "error",
          "Reference '" + edge.ref_raw + "' cannot be resolved.",
          edge.ref_location,
          std::string(RULE_MODEL_REF_RESOLUTION),
          std::nullopt};
}

// Sources starting with "operation:" fail this test, which keeps operations out of the cycle
// graph.
bool is_model_node(const std::string& id) { return id.starts_with("shared_model:") || id.starts_with("local_model:"); }

}  // namespace

std::vector<ValidationDiagnostic> validate_contract_type_locations(
    const std::vector<ContractDocument>& operation_documents,
    const std::vector<ContractDocument>& shared_model_documents) {
  std::vector<ValidationDiagnostic> out;
  for (const auto& document : operation_documents) {
    if (readable_mapping(document) && declares_shared_model_contract(*document.data)) {
      out.push_back(location_finding(
          document, "Shared model contract is in operations directory; move it to contracts.shared_models_dir."));
    }
  }
  for (const auto& document : shared_model_documents) {
    // The reverse of the test above, so a mapping that does not declare a shared model is reported
    // as an operation contract here.
    if (readable_mapping(document) && !declares_shared_model_contract(*document.data)) {
      out.push_back(
          location_finding(document, "Operation contract is in shared models directory; move it to contracts.dir."));
    }
  }
  return out;
}

std::vector<ValidationDiagnostic> validate_shared_model_semantics(
    const std::vector<Operation>& operations, const std::vector<ContractDocument>& operation_documents,
    const std::vector<ContractDocument>& shared_model_documents) {
  std::vector<ValidationDiagnostic> out;
  append_shared_model_semantics(operations, operation_documents, shared_model_documents, out);
  return out;
}

void append_shared_model_semantics(const std::vector<Operation>& operations,
                                   const std::vector<ContractDocument>& operation_documents,
                                   const std::vector<ContractDocument>& shared_model_documents,
                                   std::vector<ValidationDiagnostic>& out) {
  auto locations = validate_contract_type_locations(operation_documents, shared_model_documents);
  out.insert(out.end(), std::make_move_iterator(locations.begin()), std::make_move_iterator(locations.end()));
  // `out` is passed in after the location findings are in place, so anything the build appends
  // sits between them and the reference findings.
  const NormalizedModelRegistry registry = build_normalized_model_registry(operations, shared_model_documents, out);

  // Operation edges, then shared model edges. Each operation and each shared
  // model is walked and its references resolved on every core; the findings
  // are then taken in walk order and the model edges added to the graph.
  std::vector<const SharedModelDef*> shared_models;
  shared_models.reserve(registry.shared_models.size());
  // Pointers into the const registry give the tasks access by index; the registry outlives them.
  for (const auto& entry : registry.shared_models) shared_models.push_back(&entry.second);
  struct Walked {
    std::vector<ValidationDiagnostic> findings;
    std::vector<std::pair<std::string, std::string>> model_edges;
  };
  // Operations take the first slots and shared models the rest: with 3 operations and 2 models, i
  // = 4 is `shared_models[1]`.
  std::vector<Walked> walked(operations.size() + shared_models.size());
  in_parallel(walked.size(), [&](std::size_t i) {
    Walked& into = walked[i];
    const RefEdgeSink resolve = [&](RefEdge&& edge) {
      RefResolution resolution = resolve_ref_edge(edge, registry);
      // The edge is still whole for the message here; strings are moved out of it only in the
      // other branch, once the resolution is known.
      if (resolution.kind != "resolved") {
        into.findings.push_back(unresolved_finding(edge, resolution.kind));
      } else if (is_model_node(edge.source_node)) {
        into.model_edges.emplace_back(std::move(edge.source_node), std::move(resolution.target));
      }
    };
    if (i < operations.size()) {
      visit_operation_reference_edges(operations[i], resolve);
    } else {
      visit_shared_model_reference_edges(*shared_models[i - operations.size()], resolve);
    }
  });
  ModelGraph model_graph;
  // Runs after `in_parallel` on the calling thread, so the graph needs no lock. A model that names
  // the same target twice adds one edge, since targets form a set.
  for (Walked& part : walked) {
    out.insert(out.end(), std::make_move_iterator(part.findings.begin()), std::make_move_iterator(part.findings.end()));
    for (auto& [source, target] : part.model_edges) model_graph[std::move(source)].insert(std::move(target));
  }
  // Swapping with an empty vector releases the slots before the cycle search; `clear()` would keep
  // the capacity.
  std::vector<Walked>().swap(walked);
  // Comes last because it needs the model edges of the whole project.
  auto cycles = detect_reference_cycles(model_graph, registry.node_locations);
  out.insert(out.end(), std::make_move_iterator(cycles.begin()), std::make_move_iterator(cycles.end()));
}

}  // namespace tembro
