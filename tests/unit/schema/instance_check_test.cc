/*
 * Tests two operations that read the same schemas: listing where a JSON instance departs from a
 * schema, and building the smallest instance a schema allows. A small set of shared models
 * supplies references, an ambiguous short name and a recursive type. Differences are turned into
 * lines of text so that kind, place, expectation and order are compared together. The final test
 * joins both halves by checking built instances against the schemas they came from.
 */
#include <string>
#include <vector>

#include "core/rules/schema/minimal_instance.h"
#include "core/rules/schema/model_index.h"
#include "core/rules/schema/schema_example.h"
#include "core/text/json_reader.h"
#include "core/text/json_writer.h"
#include "schema_test_support.h"

namespace tembro {
namespace {

using testing::yaml;

// The shared models of a small project: a product whose price is money, and a
// category tree that holds itself.
ModelIndex shop_models() {
  // Two namespaces hold a Money, so that short name is ambiguous and only common.Money or
  // other.Money resolves, while Category is unique and can be used alone. Category can refer to
  // itself through required members and still have finite instances, because parent may be null
  // and children may be empty.
  return ModelIndex(yaml(R"(
catalog.Product:
  type: object
  properties:
    sku: {type: string, required: true}
    price: {$ref: common.Money, required: true}
    tags: {type: array, items: {type: string}}
common.Money:
  type: object
  properties:
    amount: {type: integer, required: true}
    currency: {type: string, required: true, enum: [EUR, USD]}
catalog.Category:
  type: object
  properties:
    name: {type: string, required: true}
    parent: {$ref: Category, required: true, nullable: true}
    children: {type: array, required: true, items: $Category}
other.Money:
  type: object
)"));
}

// "mismatch at location: expected" for each difference, the location as JSON.
std::vector<std::string> differences(const Value& node, std::string_view instance, const Value* local = nullptr) {
  // Indexed by the numeric value of the mismatch, so the order must follow the enumerators. A new
  // kind needs its name at the matching position.
  static const char* const names[] = {"wrong_type",     "not_in_enum",       "null_not_allowed",
                                      "missing_member", "undeclared_member", "unresolved_model"};
  const ModelIndex models = shop_models();
  ExampleChecker checker;
  std::vector<std::string> out;
  for (const InstanceDifference& difference : checker.instance_differences(node, parse_json(instance), models, local)) {
    std::string line = std::string(names[static_cast<int>(difference.mismatch)]) + " at " +
                       to_json(Value::list(difference.location), JsonStyle::compact);
    // Undeclared and missing members carry no expectation, so their lines end after the location.
    if (!difference.expected.empty()) line += ": " + difference.expected;
    out.push_back(line);
  }
  return out;
}

TEST(InstanceCheck, FindsEachKindOfDifferenceWhereItIs) {
  const Value product = yaml("$ref: catalog.Product");
  // The order of the expected lines is part of the check. Within an object, undeclared members
  // come first, then missing ones, then the differences inside the members present, by name: price
  // is reported before sku although the schema declares sku first.
  const struct {
    const char* instance;
    std::vector<std::string> expected;
  } cases[] = {
      {R"({"sku": "TEA", "price": {"amount": 5, "currency": "EUR"}, "tags": ["a"]})", {}},
      {R"({"sku": 7, "price": {"amount": 5.5, "currency": "YEN"}})",
       {R"(wrong_type at ["price","amount"]: integer)", R"(not_in_enum at ["price","currency"]: ["EUR","USD"])",
        R"(wrong_type at ["sku"]: string)"}},
      {R"({"price": {}, "extra": 1, "tags": ["a", 2]})",
       {R"(undeclared_member at ["extra"])", R"(missing_member at ["sku"])", R"(missing_member at ["price","amount"])",
        R"(missing_member at ["price","currency"])", R"(wrong_type at ["tags",1]: string)"}},
      {R"({"sku": null, "price": {"amount": 1, "currency": "USD"}})", {R"(null_not_allowed at ["sku"]: string)"}},
      {R"([])", {R"(wrong_type at []: object)"}},
  };
  for (const auto& c : cases) EXPECT_EQ(differences(product, c.instance), c.expected) << c.instance;
}

TEST(InstanceCheck, FollowsReferencesThroughScopesAndRecursion) {
  // A local model hides the shared model of its short name; a short name shared
  // by two namespaces names nothing.
  const Value local = yaml(R"(
Money: {type: object, properties: {cents: {type: integer, required: true}}}
)");
  // The local Money wins here, so cents is accepted. The next check passes no local models, and
  // the same reference then matches both common.Money and other.Money and stays unresolved.
  EXPECT_EQ(differences(yaml("$ref: Money"), R"({"cents": 1})", &local), std::vector<std::string>{});
  EXPECT_EQ(differences(yaml("$ref: Money"), R"({"cents": 1})"),
            std::vector<std::string>{"unresolved_model at []: Money"});
  EXPECT_EQ(differences(yaml("$ref: Missing"), "1"), std::vector<std::string>{"unresolved_model at []: Missing"});

  // The checker descends only as far as the instance does, so the recursive schema causes no
  // endless walk. The root's null parent is fine because it is nullable. The inner parent has only
  // a name and lacks two members, and the empty grandchild lacks all three, which makes five
  // differences.
  const std::string tree =
      R"({"name": "a", "parent": null, "children": [{"name": "b", "parent": {"name": "a"}, "children": [{}]}]})";
  EXPECT_EQ(differences(yaml("$Category"), tree),
            (std::vector<std::string>{R"(missing_member at ["children",0,"children",0,"children"])",
                                      R"(missing_member at ["children",0,"children",0,"name"])",
                                      R"(missing_member at ["children",0,"children",0,"parent"])",
                                      R"(missing_member at ["children",0,"parent","children"])",
                                      R"(missing_member at ["children",0,"parent","parent"])"}));
}

TEST(InstanceCheck, StopsAtTheLimit) {
  const Value strings = yaml("{type: array, items: {type: string}}");
  const ModelIndex models;
  ExampleChecker checker;
  const Value many = parse_json("[1, 2, 3, 4, 5]");
  // Each of the five integers is a wrong type, but the last argument caps the result at 2.
  EXPECT_EQ(checker.instance_differences(strings, many, models, nullptr, 2).size(), 2u);
}

TEST(MinimalInstance, IsTheSmallestValueEachSchemaAllows) {
  const ModelIndex models = shop_models();
  const Value local = yaml("Line: {type: object, properties: {sku: {type: string, required: true}}}");
  // An enum gives its first entry, so [3, 4] yields 3, and a schema without a type gives null.
  // Optional members are left out, as tags is from the product, while a required member whose
  // model can't be found becomes an empty object.
  const std::pair<const char*, const char*> cases[] = {
      {"{type: string}", R"("")"},
      {"{type: string, format: date-time}", R"("1970-01-01T00:00:00Z")"},
      {"{type: integer, enum: [3, 4]}", "3"},
      {"{type: number}", "0"},
      {"{type: boolean}", "false"},
      {"{type: null}", "null"},
      {"{type: array, items: {type: string}}", "[]"},
      {"{}", "null"},
      {"$ref: catalog.Product", R"({"sku":"","price":{"amount":0,"currency":"EUR"}})"},
      {"{type: object, properties: {lines: {type: array, items: $Line}, first: {$ref: Line, required: true}}}",
       R"({"first":{"sku":""}})"},
      // The required parent of a category is nullable: the recursion ends in null.
      {"$Category", R"({"name":"","parent":null,"children":[]})"},
      {"{type: object, properties: {p: {$ref: Missing, required: true}}}", R"({"p":{}})"},
  };
  for (auto [schema, expected] : cases) {
    // Comparing the JSON text also fixes the member order, which follows the schema: sku before
    // price, unlike the order by name in the lists of differences.
    EXPECT_EQ(to_json(minimal_instance(yaml(schema), models, &local), JsonStyle::compact), expected) << schema;
  }
}

TEST(MinimalInstance, FitsItsSchema) {
  const ModelIndex models = shop_models();
  ExampleChecker checker;
  for (const char* schema : {"$ref: catalog.Product", "$Category"}) {
    const Value node = yaml(schema);
    // An instance built with a wrong type, a missing required member or a value outside its enum
    // would show up here as a difference.
    EXPECT_TRUE(checker.instance_differences(node, minimal_instance(node, models, nullptr), models, nullptr).empty())
        << schema;
  }
}

}  // namespace
}  // namespace tembro
