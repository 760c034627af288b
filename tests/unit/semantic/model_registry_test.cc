/*
 * Checks how shared and local models are collected into a registry and how a reference is resolved
 * against it. Building the registry takes operations and contract documents, filters and keys
 * them, and appends duplicate findings to a vector supplied by the caller. Resolving then reads
 * that registry together with the place of the reference: its context, the owning operation and
 * the local names in scope. The outcome is a status with a node id, which is empty unless the
 * status is resolved.
 */
#include "core/rules/semantic/model_registry.h"

#include <gtest/gtest.h>

#include "core/rules/semantic/reference_edges.h"
#include "unit/semantic/semantic_fixtures.h"

namespace tembro {
namespace {

using testing::broken_document;
using testing::document;
using testing::make_operation;
using testing::shared_model;
using testing::V;

TEST(SharedModelKey, NamespaceComesFromTheDirectoryNotTheFileName) {
  // Each directory becomes a dotted part and the file name is ignored. At the top level the key is
  // just the trimmed name, and the leading dot of .hidden does not appear in it.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"billing/invoice.yaml", "Invoice", "billing.Invoice"},
      {"billing/archive/any.yaml", "Invoice", "billing.archive.Invoice"},
      {"invoice.yaml", "  Invoice ", "Invoice"},
      {".hidden/x.yaml", "Money", "hidden.Money"},
  };
  for (auto [path, name, key] : cases) EXPECT_EQ(shared_model_key(path, name), key) << path;
}

TEST(ModelRegistry, SkipsDocumentsThatCannotTakePart) {
  // Each document but the last fails a single condition: it is broken, its root is a list, the
  // type is absent or different, the name is blank or not text, or the model is not a mapping. The
  // last one shows that the type is trimmed and matched without regard to case.
  const std::vector<ContractDocument> documents = {
      broken_document("broken.yaml"),
      document("list.yaml", R"([1, 2])"),
      document("untyped.yaml", R"({"name": "Untyped", "model": {"type": "object"}})"),
      document("operation.yaml", R"({"contract_type": "operation", "name": "Op", "model": {}})"),
      document("blank.yaml", R"({"contract_type": "shared_model", "name": "  ", "model": {}})"),
      document("numeric.yaml", R"({"contract_type": "shared_model", "name": 5, "model": {}})"),
      document("no_model.yaml", R"({"contract_type": "shared_model", "name": "NoModel", "model": "x"})"),
      document("kept.yaml", R"({"contract_type": " Shared_MODEL ", "name": "Kept", "model": {"type": "object"}})"),
  };
  std::vector<ValidationDiagnostic> diagnostics;
  const auto registry = build_normalized_model_registry({}, documents, diagnostics);
  // Stops here on a wrong count, before at("Kept") could throw.
  ASSERT_EQ(registry.shared_models.size(), 1u);
  const SharedModelDef& kept = registry.shared_models.at("Kept");
  EXPECT_EQ(kept.location, "kept.yaml");
  EXPECT_EQ(kept.short_name, "Kept");
  EXPECT_EQ(kept.schema, V(R"({"type": "object"})"));
  // Documents that do not qualify are passed over in silence; no finding is added for them here.
  EXPECT_TRUE(diagnostics.empty());
}

// Covers three files with one key, the same short name under another directory, and a second
// duplicated key.
TEST(ModelRegistry, DuplicateKeyKeepsTheFirstDocumentAndReportsAllLocationsSorted) {
  // b.yaml comes before a.yaml so that keeping the first document and sorting the locations give
  // different answers.
  const std::vector<ContractDocument> documents = {
      shared_model("billing/b.yaml", "Invoice", R"({"title": "first"})"),
      shared_model("billing/a.yaml", "Invoice", R"({"title": "second"})"),
      shared_model("billing/c.yaml", "Invoice", R"({"title": "third"})"),
      shared_model("sales/invoice.yaml", "Invoice", R"({})"),
      shared_model("a/x.yaml", "Z", R"({})"),
      shared_model("a/y.yaml", "Z", R"({})"),
  };
  std::vector<ValidationDiagnostic> diagnostics;
  const auto registry = build_normalized_model_registry({}, documents, diagnostics);
  EXPECT_EQ(registry.shared_models.at("billing.Invoice").location, "billing/b.yaml");
  // The short name lists each full key once, although three files gave billing.Invoice.
  EXPECT_EQ(registry.shared_by_short.at("Invoice"), (std::vector<std::string>{"billing.Invoice", "sales.Invoice"}));
  ASSERT_EQ(diagnostics.size(), 2u);
  // a.Z is reported first even though its files come last in the input.
  EXPECT_EQ(diagnostics[0].location, "a/x.yaml,a/y.yaml");
  EXPECT_EQ(diagnostics[0].message, "Duplicate shared model key 'a.Z'.");
  EXPECT_EQ(diagnostics[1].code, "SEMANTIC_DUPLICATE_SHARED_MODEL_NAME");
  EXPECT_EQ(diagnostics[1].severity, "error");
  EXPECT_EQ(diagnostics[1].message, "Duplicate shared model key 'billing.Invoice'.");
  // One finding covers all three files, with the paths sorted and joined by commas.
  EXPECT_EQ(diagnostics[1].location, "billing/a.yaml,billing/b.yaml,billing/c.yaml");
  EXPECT_EQ(diagnostics[1].rule, "semantic.shared_model.unique");
  EXPECT_FALSE(diagnostics[1].context.has_value());
}

// Both operations define Line. The node id includes the operation id, so the two do not collide.
TEST(ModelRegistry, LocalModelsAndNodeLocations) {
  Operation orders = make_operation("orders/get.yaml", "orders_get");
  orders.contract.local_models = V(R"({"Line": {"type": "object"}, "Customer": {}})");
  Operation carts = make_operation("carts/get.yaml", "carts_get");
  carts.contract.local_models = V(R"({"Line": {}})");
  std::vector<ValidationDiagnostic> diagnostics;
  const auto registry = build_normalized_model_registry(
      {orders, carts}, {shared_model("billing/money.yaml", "Money", "{}")}, diagnostics);
  EXPECT_EQ(registry.local_models.at("local_model:orders_get.Line").contract_relpath, "orders/get.yaml");
  // Records every operation that defines the name; such a name used elsewhere can be reported as
  // scope_leak.
  EXPECT_EQ(registry.local_name_owners.at("Line"), (std::set<std::string>{"carts_get", "orders_get"}));
  // A shared model's node location ends in :model, while a local model has the plain path of its
  // contract.
  const std::map<std::string, std::string> expected_locations = {
      {"local_model:carts_get.Line", "carts/get.yaml"},
      {"local_model:orders_get.Customer", "orders/get.yaml"},
      {"local_model:orders_get.Line", "orders/get.yaml"},
      {"shared_model:billing.Money", "billing/money.yaml:model"},
  };
  EXPECT_EQ(registry.node_locations, expected_locations);
}

TEST(ReferenceResolution, ScopesQualifiedNamesAndAmbiguity) {
  Operation orders = make_operation("orders/get.yaml", "orders_get");
  orders.contract.local_models = V(R"({"Customer": {}, "Line": {}})");
  std::vector<ValidationDiagnostic> diagnostics;
  // Invoice exists under two directories, Customer is both shared and local, and Line is only
  // local. Missing exists under sales alone, for the lookup of billing.Missing.
  const auto registry = build_normalized_model_registry({orders},
                                                        {
                                                            shared_model("billing/invoice.yaml", "Invoice", "{}"),
                                                            shared_model("sales/invoice.yaml", "Invoice", "{}"),
                                                            shared_model("billing/customer.yaml", "Customer", "{}"),
                                                            shared_model("money.yaml", "Money", "{}"),
                                                            shared_model("sales/missing.yaml", "Missing", "{}"),
                                                        },
                                                        diagnostics);
  const std::set<std::string> orders_locals = {"Customer", "Line"};
  const std::set<std::string> none;
  struct Case {
    const char* ref;
    const char* context;
    std::optional<std::string> owner;
    // Held by reference, so the sets must be named objects that outlive the table.
    const std::set<std::string>& locals;
    RefResolution expected;
  };
  // Local names shadow shared ones for operations and local models, but not in a shared_model
  // context. When the name is in the local set and there is no owner, the result is missing,
  // without falling back to billing.Customer. A dotted name must match a full shared key:
  // billing.Missing does not fall back to sales.Missing, and orders_get.Line does not reach a
  // local model. Blanks and the dollar are stripped first, so " $Money " finds Money and "$"
  // leaves nothing to look up.
  const Case cases[] = {
      {"Invoice", "operation", "carts_get", none, {"ambiguous", ""}},
      {"billing.Invoice", "operation", "carts_get", none, {"resolved", "shared_model:billing.Invoice"}},
      {"Customer", "operation", "orders_get", orders_locals, {"resolved", "local_model:orders_get.Customer"}},
      {"Customer", "local_model", "orders_get", orders_locals, {"resolved", "local_model:orders_get.Customer"}},
      {"Customer", "operation", "carts_get", none, {"resolved", "shared_model:billing.Customer"}},
      {"Customer", "shared_model", std::nullopt, orders_locals, {"resolved", "shared_model:billing.Customer"}},
      {"Customer", "operation", std::nullopt, orders_locals, {"missing", ""}},
      {"Line", "shared_model", std::nullopt, none, {"scope_leak", ""}},
      {"Line", "operation", "carts_get", none, {"scope_leak", ""}},
      {"orders_get.Line", "operation", "orders_get", orders_locals, {"missing", ""}},
      {"Nothing", "operation", "carts_get", none, {"missing", ""}},
      {" $Money ", "operation", "carts_get", none, {"resolved", "shared_model:Money"}},
      {"$Money", "shared_model", std::nullopt, none, {"resolved", "shared_model:Money"}},
      {"$", "operation", "carts_get", none, {"missing", ""}},
      {"  ", "operation", "carts_get", none, {"missing", ""}},
      {"billing.Missing", "operation", "carts_get", none, {"missing", ""}},
      {"sales.Customer", "operation", "carts_get", none, {"missing", ""}},
  };
  for (const auto& c : cases) {
    // The quotes in the message make blank references such as "  " visible.
    EXPECT_EQ(resolve_model_reference(c.ref, c.context, c.owner, c.locals, registry), c.expected)
        << "'" << c.ref << "' in " << c.context;
  }
}

}  // namespace
}  // namespace tembro
