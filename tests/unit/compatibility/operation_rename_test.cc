/*
 * Checks how a contract is reported against a baseline when its operation id changes but its route
 * stays. Inline YAML is turned into operations whose ids follow from the file paths, and both
 * sides go to build_compatibility_summary, as fingerprint models and as full contracts. The
 * diagnostics are flattened to strings, so a comparison covers their order as well as their text.
 * One test varies a single contract around a rename; the other lets several ids share a route and
 * also calls find_operation_renames directly.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "application/services/baseline_operation.h"
#include "core/rules/compatibility/compatibility_summary.h"
#include "core/rules/compatibility/normalized_model.h"
#include "core/rules/compatibility/structural_comparison.h"
#include "infrastructure/yaml/yaml_reader.h"

namespace tembro {
namespace {

Operation operation(const std::string& relpath, const std::string& text) {
  YamlParseResult parsed = parse_yaml_document(text);
  // EXPECT_TRUE records the failure and carries on, so the next line still needs something to
  // build from and takes an empty map when parsing failed.
  EXPECT_TRUE(parsed.value.has_value()) << parsed.error.value_or("") << "\n" << text;
  return build_operation_from_contract_data(relpath, parsed.value.value_or(Value::map({})));
}

const std::string kCreateOrder = R"(method: POST
path: /orders
request:
  body:
    type: object
    properties:
      qty: {type: integer, required: true}
response:
  status: 201
  body:
    type: object
    properties:
      id: {type: string, required: true}
)";

// No method is written here, so the operation gets whatever build_operation_from_contract_data
// gives it; both sides are built the same way, so the route still matches.
const std::string kGetOrder = "path: /orders/{id}\nresponse:\n  status: 200\n  body: {type: object}\n";

/// `text` with `from` replaced by `to`; the test fails when `from` is not there.
std::string with(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << "not in the contract: " << from;
  // EXPECT_NE does not leave the function, and std::string::replace throws std::out_of_range when
  // given npos, hence the second check. Only the first occurrence is replaced.
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// "category code location detail" per diagnostic, in summary order.
std::vector<std::string> summary_lines(const std::vector<Operation>& current, const std::vector<Operation>& baseline,
                                       const std::map<std::string, std::int64_t>& deprecated = {}) {
  // The fingerprint covers just the method and path, so a changed field leaves it equal. A field
  // finding in the results must therefore come from comparing the full contracts.
  auto fingerprint = [](const Operation& o) { return o.contract.method + " " + o.contract.path; };
  const CompatibilityContracts current_contracts{current, {}};
  // The snapshot carries the baseline twice: as a model of fingerprints and as shared full
  // contracts. The current contracts are passed by pointer further down, so they stay in a local
  // that outlives the call.
  const BaselineSnapshot snapshot{"v1", build_normalized_model(baseline, fingerprint), "vcs",
                                  std::make_shared<const CompatibilityContracts>(CompatibilityContracts{baseline, {}})};
  // Release 9 with a grace period of 5: removing an operation deprecated in 8 is a violation.
  const CompatibilitySummary summary =
      build_compatibility_summary(build_normalized_model(current, fingerprint), snapshot, 9, 5, deprecated, "",
                                  std::nullopt, std::nullopt, std::nullopt, &current_contracts);
  std::vector<std::string> out;
  for (const auto& d : summary.diagnostics)
    out.push_back(d.category + " " + d.code + " " + d.location + " " + d.detail);
  return out;
}

TEST(OperationRename, AnIdChangedOnTheSameRouteIsOneRename) {
  const std::string renamed =
      "potentially-breaking compatibility.operation-renamed operation:orders_place_order "
      "operation_id: orders_create_order -> orders_place_order";
  // The second operation is the same on both sides and must add no line to any result; a stray one
  // would break the exact comparison.
  const std::vector<Operation> baseline = {operation("orders/create_order.yaml", kCreateOrder),
                                           operation("orders/get_order.yaml", kGetOrder)};
  struct Case {
    const char* name;
    std::string contract;
    std::map<std::string, std::int64_t> deprecated;
    std::vector<std::string> expected;
  };
  // Each contract is loaded as orders/place_order.yaml, so its id becomes orders_place_order while
  // the baseline has orders_create_order. Whether the two count as one operation then depends on
  // the route. Expected lines run from breaking through potentially-breaking to non-breaking,
  // which is why the field change precedes the rename.
  const Case cases[] = {
      {"same contract", kCreateOrder, {}, {renamed}},
      {"deprecated before: a rename is no removal", kCreateOrder, {{"orders_create_order", 8}}, {renamed}},
      {"the method written in another case", with(kCreateOrder, "method: POST", "method: post"), {}, {renamed}},
      {"a field changed too: reported at the new id",
       with(kCreateOrder, "qty: {type: integer", "qty: {type: string"),
       {},
       {"breaking compatibility.request-field-type-changed operation:orders_place_order/request/body/qty "
        "type: integer -> string",
        renamed}},
      {"another path: removed and added",
       with(kCreateOrder, "path: /orders", "path: /orders/new"),
       {},
       {"breaking compatibility.operation-removed operation:orders_create_order "
        "removed-vs-baseline-without-deprecation",
        "non-breaking compatibility.operation-added operation:orders_place_order added-vs-baseline"}},
      {"another method: removed and added",
       with(kCreateOrder, "method: POST", "method: PUT"),
       {},
       {"breaking compatibility.operation-removed operation:orders_create_order "
        "removed-vs-baseline-without-deprecation",
        "non-breaking compatibility.operation-added operation:orders_place_order added-vs-baseline"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Operation> current = {operation("orders/place_order.yaml", c.contract),
                                            operation("orders/get_order.yaml", kGetOrder)};
    EXPECT_EQ(summary_lines(current, baseline, c.deprecated), c.expected);
  }
}

TEST(OperationRename, IdsSharingARoutePairOneToOneInAscendingOrder) {
  // Listed out of order on purpose; "b_*" share another route and pair among themselves.
  const std::vector<Operation> baseline = {operation("a/old2.yaml", kGetOrder), operation("a/old1.yaml", kGetOrder),
                                           operation("b/old.yaml", kCreateOrder), operation("a/kept.yaml", kGetOrder)};
  // On the kGetOrder route a_kept exists on both sides and takes no part. That leaves a_old1 and
  // a_old2 against a_new1, a_new2 and a_new3: the first two pairs match in ascending order and
  // a_new3 has no partner.
  const std::vector<Operation> current = {operation("a/new3.yaml", kGetOrder), operation("a/new1.yaml", kGetOrder),
                                          operation("a/new2.yaml", kGetOrder), operation("b/new.yaml", kCreateOrder),
                                          operation("a/kept.yaml", kGetOrder)};
  std::vector<std::string> pairs;
  // Asked directly first, so a wrong pairing shows up apart from the way the summary words and
  // sorts it.
  for (const OperationRename& rename : find_operation_renames({current, {}}, {baseline, {}}))
    pairs.push_back(rename.from + " -> " + rename.to);
  EXPECT_EQ(pairs, (std::vector<std::string>{"a_old1 -> a_new1", "a_old2 -> a_new2", "b_old -> b_new"}));

  // The id left over is an addition.
  EXPECT_EQ(summary_lines(current, baseline),
            (std::vector<std::string>{
                "potentially-breaking compatibility.operation-renamed operation:a_new1 operation_id: a_old1 -> a_new1",
                "potentially-breaking compatibility.operation-renamed operation:a_new2 operation_id: a_old2 -> a_new2",
                "potentially-breaking compatibility.operation-renamed operation:b_new operation_id: b_old -> b_new",
                "non-breaking compatibility.operation-added operation:a_new3 added-vs-baseline",
            }));
}

}  // namespace
}  // namespace tembro
