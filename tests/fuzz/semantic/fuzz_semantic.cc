// libFuzzer entry: a whole project in one input. Lines "=== c/{path}" and
// "=== m/{path}" start a contract file or a shared model file; the text up to
// the next such line is its content. Checks that the semantic stage and the
// dependency graph agree on every reference and keep their orders.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/rules/contracts/operation_id.h"
#include "core/rules/schema/contract_schema.h"
#include "core/rules/semantic/dependency_graph.h"
#include "core/rules/semantic/semantic_rules.h"
#include "core/text/unicode.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace {

using namespace tembro;

// A failure is stored in `parse_error` instead of thrown, so a broken document still joins its
// list and goes on to the later stages. An empty or null document becomes an empty map, the same
// as a contract file without keys.
ContractDocument read_document(const std::string& relpath, std::string_view text) {
  ContractDocument document;
  document.source_path = "/fuzz/" + relpath;
  document.contract_relpath = relpath;
  if (!is_valid_utf8(text)) {
    document.parse_error = "not UTF-8";
    return document;
  }
  YamlParseResult parsed = parse_yaml_document(text);
  if (parsed.error) {
    document.parse_error = std::move(parsed.error);
  } else {
    document.data = parsed.value && !parsed.value->is_null() ? std::move(*parsed.value) : Value::map({});
  }
  return document;
}

// For "=== c/a.yaml\nx: 1\n=== m/b.yaml\ny: 2" the first header is "c/a.yaml" and its body "x:
// 1\n", stored as contract `a.yaml`; the second becomes model `b.yaml`. Input without a marker
// line is one contract, and text before the first marker is dropped.
void split_project(std::string_view input, std::vector<ContractDocument>& contracts,
                   std::vector<ContractDocument>& models) {
  constexpr std::string_view marker = "=== ";
  std::size_t at = input.starts_with(marker) ? 0 : input.find("\n=== ");
  if (at == std::string_view::npos) {
    contracts.push_back(read_document("orders/get.yaml", input));
    return;
  }
  // `find` gave the newline before the marker, so step over it to the marker itself.
  if (at != 0) ++at;
  // The cap of 64 documents bounds the work for one input; what follows is ignored.
  while (at < input.size() && contracts.size() + models.size() < 64) {
    const std::size_t line_end = std::min(input.find('\n', at), input.size());
    const std::string_view header = input.substr(at + marker.size(), line_end - at - marker.size());
    // The search starts at the newline that ends the header, not after it, so a header directly
    // followed by another one gets an empty body.
    const std::size_t next = input.find("\n=== ", line_end);
    const std::size_t body_end = next == std::string_view::npos ? input.size() : next + 1;
    // When the header ends the input, `line_end` equals `input.size()`, and `substr(line_end + 1)`
    // would throw.
    const std::string_view body = line_end < body_end ? input.substr(line_end + 1, body_end - line_end - 1) : "";
    const bool model = header.starts_with("m/");
    // The two prefix characters are dropped whatever they are, and only "m/" makes a model.
    // Headers of two characters or fewer share the name `x.yaml`, so duplicate paths can occur.
    std::string relpath(header.size() > 2 ? header.substr(2) : "x.yaml");
    (model ? models : contracts).push_back(read_document(relpath, body));
    at = body_end;
  }
}

// These codes are the findings that must match `graph.unresolved` in number.
bool is_unresolved_code(const std::string& code) {
  return code == SEMANTIC_MISSING_MODEL_REFERENCE || code == SEMANTIC_AMBIGUOUS_MODEL_REFERENCE ||
         code == SEMANTIC_SCOPE_LEAK;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<ContractDocument> contracts;
  std::vector<ContractDocument> models;
  split_project(std::string_view(reinterpret_cast<const char*>(data), size), contracts, models);

  std::vector<Operation> operations;
  // A document that fails the schema stage yields no operation, but both later calls still see it
  // in `contracts`.
  for (const auto& document : contracts) {
    ContractSchemaResult schema = validate_contract_schema(document);
    if (schema.contract) {
      const std::string relpath = document.contract_relpath.generic_string();
      operations.push_back(Operation{build_operation_id(relpath), std::move(*schema.contract), relpath});
    }
  }
  const auto diagnostics = validate_semantic_rules(operations, &contracts, &models);
  const DependencyGraph graph = build_dependency_graph(operations, &contracts, &models);

  // Both views resolve the same references: one finding per unresolved record.
  const auto unresolved_findings =
      std::count_if(diagnostics.begin(), diagnostics.end(), [](const auto& d) { return is_unresolved_code(d.code); });
  if (static_cast<std::size_t>(unresolved_findings) != graph.unresolved.size()) __builtin_trap();

  std::set<std::string> ids;
  for (const auto& node : graph.nodes) {
    // `rbegin` is the greatest id so far, which is the previous node's as long as the order holds.
    if (!ids.empty() && !(*ids.rbegin() < node.id)) __builtin_trap();  // ascending, no repeats
    ids.insert(node.id);
  }
  for (const auto& edge : graph.edges) {
    if (ids.count(edge.source) == 0 || ids.count(edge.target) == 0) __builtin_trap();
  }
  for (const auto& d : diagnostics) {
    if (d.severity != "error" || d.rule.empty()) __builtin_trap();
    if (d.code == SEMANTIC_CONTRACT_REFERENCE_CYCLE) {
      const Value* path = d.context ? d.context->find("cycle_path") : nullptr;
      // A cycle path is closed: a self-reference is [a, a], the shortest allowed, and a longer one
      // might be [a, b, a].
      if (path == nullptr || path->size() < 2 || !(path->items().front() == path->items().back())) __builtin_trap();
    }
  }
  return 0;
}
